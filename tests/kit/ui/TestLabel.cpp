#include "kit/ui/Label.h"

#include "support/ViewCanvas.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

using namespace kit;

namespace {

using Pixel = test_support::Rgb;

struct Extent {
    int minX { 1 << 20 }, maxX { -1 }, minY { 1 << 20 }, maxY { -1 };
    bool isEmpty() const { return maxX < 0; }
    double midY() const { return (minY + maxY) / 2.0; }
    double midX() const { return (minX + maxX) / 2.0; }
};

// The label's own drawing at one pixel a point, over white.
class Canvas : public test_support::ViewCanvas {
public:
    explicit Canvas(Label& label)
        : ViewCanvas(label, Color::whiteColor())
    {
    }

    // The box of the pixels that match.
    Extent extent(const std::function<bool(Pixel)>& match) const
    {
        Extent e;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                if (!match(at(x, y)))
                    continue;
                e.minX = std::min(e.minX, x);
                e.maxX = std::max(e.maxX, x);
                e.minY = std::min(e.minY, y);
                e.maxY = std::max(e.maxY, y);
            }
        }
        return e;
    }
};

bool isDark(Pixel p)
{
    return p.r < 100 && p.g < 100 && p.b < 100;
}
bool isRed(Pixel p)
{
    return p.r > 200 && p.g < 100 && p.b < 100;
}

bool isValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > s.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

}

TEST(Label, TruncationKeepsWhatFitsAndCutsAtCharacterBoundaries)
{
    Font font = Font::systemFont(17);
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        double width;
        bool cut;
    } cases[] = {
        { "48.14 11.58", 300, false }, { "A rather long text that will not fit", 120, true },
        { "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88", 50,
            true },
        { "Anything", 1, true }, // nothing fits: the ellipsis alone
    };
    for (auto& c : cases) {
        std::string shown = Label::truncatedToWidth(c.text, font, c.width);
        EXPECT_TRUE(isValidUtf8(shown)) << c.text;
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        ASSERT_GE(shown.size(), ellipsis.size());
        EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis) << c.text;
        std::string kept = shown.substr(0, shown.size() - ellipsis.size());
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << "not a prefix: " << shown;
        if (!kept.empty()) {
            EXPECT_LE(GraphicsContext::measureText(shown, font).width, c.width + 0.01) << c.text;
        }
    }
}

TEST(Label, StartsOpaqueWhiteWithoutTouchesAndDumpsItsText)
{
    auto label = Label::create({ 0, 0, 100, 20 });
    EXPECT_EQ(label->backgroundColor(), Color::whiteColor());
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->numberOfLines(), 1);
    label->clearNeedsDisplay();
    label->setText("x 1.00");
    EXPECT_TRUE(label->needsDisplay());
    nlohmann::json json;
    label->dumpProperties(json);
    EXPECT_EQ(json["class"], "UILabel");
    EXPECT_EQ(json["text"], "x 1.00");
}

TEST(Label, TextIsVerticallyCentredAndItsShadowOffsetInViewCoordinates)
{
    auto label = Label::create({ 0, 0, 200, 80 });
    label->setText("HHHH");
    label->setFont(Font::systemFont(20));
    label->setTextAlignment(TextAlignment::Center);
    label->setShadowColor(Color::redColor());
    label->setShadowOffset({ 4, 3 });
    Canvas canvas(*label);
    Extent text = canvas.extent(isDark);
    Extent shadow = canvas.extent(isRed);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(shadow.isEmpty());
    EXPECT_NEAR(text.midY(), 40, 2.5);
    EXPECT_NEAR(text.midX(), 100, 2);
    // Only the shadow's right and bottom edges show beside the text.
    EXPECT_NEAR(shadow.maxX - text.maxX, 4, 1);
    EXPECT_NEAR(shadow.maxY - text.maxY, 3, 1);
}

TEST(Label, HighlightedTextUsesTheHighlightedColourWhenThereIsOne)
{
    auto label = Label::create({ 0, 0, 100, 40 });
    label->setText("HH");
    label->setHighlighted(true);
    EXPECT_FALSE(Canvas(*label).extent(isDark).isEmpty()); // no highlighted colour: the text colour
    label->setHighlightedTextColor(Color::redColor());
    Canvas canvas(*label);
    EXPECT_TRUE(canvas.extent(isDark).isEmpty());
    EXPECT_FALSE(canvas.extent(isRed).isEmpty());
}

TEST(Label, LineLimitsBoundWrappedText)
{
    auto label = Label::create({ 0, 0, 120, 200 });
    label->setText("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    double line = GraphicsContext::measureText("Ag", label->font()).height;
    struct Case {
        int lines;
        double minHeight, maxHeight;
    } cases[] = {
        { 1, 0.5 * line, 1.0 * line },
        { 2, 1.5 * line, 2.0 * line },
        { 0, 4.0 * line, 200 },
    };
    for (auto& c : cases) {
        label->setNumberOfLines(c.lines);
        Extent ink = Canvas(*label).extent(isDark);
        ASSERT_FALSE(ink.isEmpty());
        double height = ink.maxY - ink.minY + 1;
        EXPECT_GE(height, c.minHeight) << c.lines;
        EXPECT_LE(height, c.maxHeight) << c.lines;
        EXPECT_LT(ink.maxX, 120) << c.lines;
    }
}

TEST(Label, JapaneseTextGetsAsManyLinesAsItsTallerFaceFitsInTheHeight)
{
    // Two lines of the CJK face are taller than two Latin lines: a height made for two of
    // them shows both, not one cut short.
    const std::string text = "デスクトップがキーボード ショートカットに対応していれば起動します";
    Font font = Font::systemFont(17);
    double cjkLine = GraphicsContext::measureText("\xe3\x81\x82", font).height;
    ASSERT_GT(cjkLine, GraphicsContext::measureText("Ag", font).height) << "the CJK face is not the taller one here";
    auto label = Label::create({ 0, 0, 240, std::ceil(2 * cjkLine) + 2 });
    label->setFont(font);
    label->setNumberOfLines(2);
    label->setText(text);
    Extent ink = Canvas(*label).extent(isDark);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.maxY - ink.minY + 1, 1.3 * cjkLine) << "only one line was drawn";
    EXPECT_GT(label->textSizeThatFits(240).height, 1.5 * cjkLine);
}

TEST(Label, AdjustingTheFontSizeShrinksTheTextIntoTheWidth)
{
    auto label = Label::create({ 0, 0, 100, 60 });
    label->setText("HHHHHHHHHHHH");
    label->setFont(Font::systemFont(30));
    Extent cut = Canvas(*label).extent(isDark);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    Extent shrunk = Canvas(*label).extent(isDark);
    ASSERT_FALSE(shrunk.isEmpty());
    EXPECT_LT(shrunk.maxY - shrunk.minY, cut.maxY - cut.minY);
    EXPECT_LT(shrunk.maxX, 100);
    EXPECT_GE(shrunk.minX, 0);
}
