#pragma once

#include <string>
#include <string_view>

typedef struct _PangoContext PangoContext;

namespace kit {

// The language the program's texts are in, for the choice of glyphs: Japanese and the
// Chinese standards write many of the same code points in different shapes, so text is
// shaped with the language set and the matching CJK family in the font list.
struct TextLanguage {
    std::string pangoLanguage; // "ja", "zh-cn", "zh-tw", "zh-hk", "ko", "pt-br", …; empty for none
    std::string cjkFamily; // "Noto Sans CJK JP" and so on; empty for other languages
    friend bool operator==(const TextLanguage&, const TextLanguage&) = default;
};

// For a language code as the bundle takes them ("ja", "zh-Hant", "zh_TW", "de_DE.UTF-8").
// Chinese without a script or region is Simplified, as the bundle's table choice is.
TextLanguage textLanguageForCode(std::string_view code);

// The main bundle's preferred language (the command line's, else the environment's, else
// English).
TextLanguage currentTextLanguage();

// Sets the language on a Pango context (nothing for an empty one).
void applyTextLanguage(PangoContext*, const TextLanguage&);

}
