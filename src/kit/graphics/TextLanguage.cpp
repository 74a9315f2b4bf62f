#include "kit/graphics/TextLanguage.h"

#include "kit/foundation/Bundle.h"

#include <pango/pango.h>

#include <algorithm>
#include <cctype>

namespace kit {

TextLanguage textLanguageForCode(std::string_view rawCode)
{
    std::string code(rawCode.substr(0, rawCode.find_first_of(".@")));
    std::transform(
        code.begin(), code.end(), code.begin(), [](unsigned char c) { return c == '_' ? '-' : std::tolower(c); });
    if (code.empty() || code == "c" || code == "posix")
        return {};
    std::string language = code.substr(0, code.find('-'));
    std::string rest = code.size() > language.size() ? code.substr(language.size() + 1) : std::string();
    if (language == "ja")
        return { "ja", "Noto Sans CJK JP" };
    if (language == "ko")
        return { "ko", "Noto Sans CJK KR" };
    if (language == "zh") {
        if (rest == "hk" || rest == "mo" || rest.ends_with("-hk") || rest.ends_with("-mo"))
            return { "zh-hk", "Noto Sans CJK HK" };
        if (rest == "tw" || rest.starts_with("hant"))
            return { "zh-tw", "Noto Sans CJK TC" };
        return { "zh-cn", "Noto Sans CJK SC" };
    }
    return { code, {} };
}

TextLanguage currentTextLanguage()
{
    auto languages = Bundle::mainBundle().languageSearchList();
    return languages.empty() ? TextLanguage {} : textLanguageForCode(languages.front());
}

void applyTextLanguage(PangoContext* context, const TextLanguage& language)
{
    if (context && !language.pangoLanguage.empty())
        pango_context_set_language(context, pango_language_from_string(language.pangoLanguage.c_str()));
}

}
