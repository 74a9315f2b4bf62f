/*
 * Checks how a language code selects a Pango language and a CJK font family, and that text drawn
 * in the system font follows that choice. The main bundle's preferred language is the shared
 * state: the tests set it, currentTextLanguage and the drawing depend on it, and the fixture
 * resets it after each test. The drawing test renders the same characters once by family name and
 * once by language, and compares the raw pixels.
 */
#include "kit/graphics/TextLanguage.h"

#include "kit/foundation/Bundle.h"
#include "kit/graphics/GraphicsContext.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kit;

namespace {

bool familyInstalled(const char* name)
{
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = std::strcmp(pango_font_family_get_name(families[i]), name) == 0;
    // Pango hands over the array but keeps the families themselves, so only the array is freed.
    g_free(families);
    return found;
}

// The pixels of a text drawn in white on transparent, in the main bundle's language.
std::vector<uint8_t> render(const std::string& text, const Font& font)
{
    // A new image surface starts out fully transparent, so two renderings differ only where the
    // text does.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 40);
    cairo_t* cr = cairo_create(surface);
    {
        // The inner block ends the context's life before the pixels are read and before the
        // cairo_t it draws on is destroyed.
        GraphicsContext context(cr, false);
        context.drawText(text, Rect(2, 2, 116, 36), font, Color::whiteColor());
    }
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // Copies whole rows by stride, 480 * 40 = 19200 bytes here. The copy has to come before the
    // surface is destroyed, since the data belongs to it.
    std::vector<uint8_t> pixels(data, data + size_t(cairo_image_surface_get_stride(surface)) * 40);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

class TextLanguageTest : public ::testing::Test {
protected:
    // Runs after a failed or skipped test as well, so no language leaks into the next one.
    void TearDown() override { Bundle::mainBundle().setPreferredLanguage({}); }
};

}

TEST_F(TextLanguageTest, LanguageCodesGiveThePangoLanguageAndTheirCJKFamily)
{
    struct Case {
        const char* code;
        TextLanguage expected;
    };
    // Both separators are accepted and an encoding suffix is dropped. Chinese without script or
    // region counts as Simplified, and a region outweighs the script: zh-Hant-HK gives Hong Kong,
    // not Taiwan. A language without Han characters has no family, and "C" or an empty code gives
    // neither value.
    const Case cases[] = {
        { "ja", { "ja", "Noto Sans CJK JP" } },
        { "ja_JP.UTF-8", { "ja", "Noto Sans CJK JP" } },
        { "zh-Hans", { "zh-cn", "Noto Sans CJK SC" } },
        { "zh_CN", { "zh-cn", "Noto Sans CJK SC" } },
        { "zh", { "zh-cn", "Noto Sans CJK SC" } },
        { "zh-Hant", { "zh-tw", "Noto Sans CJK TC" } },
        { "zh_TW", { "zh-tw", "Noto Sans CJK TC" } },
        { "zh_HK", { "zh-hk", "Noto Sans CJK HK" } },
        { "zh-Hant-HK", { "zh-hk", "Noto Sans CJK HK" } },
        { "ko_KR", { "ko", "Noto Sans CJK KR" } },
        { "pt_BR", { "pt-br", "" } },
        { "C", { "", "" } },
        { "", { "", "" } },
    };
    for (const auto& c : cases) {
        TextLanguage got = textLanguageForCode(c.code);
        EXPECT_EQ(got.pangoLanguage, c.expected.pangoLanguage) << c.code;
        EXPECT_EQ(got.cjkFamily, c.expected.cjkFamily) << c.code;
    }
    Bundle::mainBundle().setPreferredLanguage("zh_TW");
    EXPECT_EQ(currentTextLanguage().cjkFamily, "Noto Sans CJK TC");
    Bundle::mainBundle().setPreferredLanguage("en");
    EXPECT_EQ(currentTextLanguage(), (TextLanguage { "en", "" }));
}

// 直 and 骨 are written differently in Japan, mainland China and Taiwan: each language
// draws them with its own face, where the default font list has no such glyphs.
TEST_F(TextLanguageTest, EachLanguageDrawsHanCharactersInItsOwnShapes)
{
    // Without these fonts Pango would substitute others, and the comparisons would say nothing
    // about the language.
    for (const char* family : { "Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC" }) {
        if (!familyInstalled(family))
            GTEST_SKIP() << family << " is not installed (tools/setup installs fonts-noto-cjk)";
    }
    const std::string text = "直骨";
    auto& bundle = Bundle::mainBundle();
    struct Case {
        const char* language;
        const char* family;
    };
    std::vector<std::vector<uint8_t>> pictures;
    for (Case c : { Case { "ja", "Noto Sans CJK JP" }, Case { "zh-Hans", "Noto Sans CJK SC" },
             Case { "zh-Hant", "Noto Sans CJK TC" } }) {
        SCOPED_TRACE(c.language);
        // The reference picture names its family outright under English, which has no CJK family
        // of its own, so the face comes from the name alone.
        bundle.setPreferredLanguage("en");
        auto byName = render(text, Font { c.family, 24, false });
        bundle.setPreferredLanguage(c.language);
        auto byLanguage = render(text, Font::systemFont(24));
        EXPECT_EQ(byLanguage, byName) << "the system font in this language draws the language's face";
        pictures.push_back(byLanguage);
    }
    // Equal pictures per language would also result if one substitute face served all three, so
    // the shapes must differ pairwise. The indexes follow the loop: Japanese, Simplified,
    // Traditional.
    EXPECT_NE(pictures[0], pictures[1]) << "Japanese and Simplified Chinese shapes";
    EXPECT_NE(pictures[1], pictures[2]) << "Simplified and Traditional Chinese shapes";
    EXPECT_NE(pictures[0], pictures[2]) << "Japanese and Traditional Chinese shapes";
}
