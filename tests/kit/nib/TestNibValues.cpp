#include "kit/nib/NibValues.h"

#include <gtest/gtest.h>

using namespace kit;
using nlohmann::json;

TEST(NibValues, ColoursInEveryFormAndOnlyThose)
{
    struct Case {
        const char* text;
        std::optional<Color> expected;
    };
    const Case cases[] = {
        { "[0.1, 0.2, 0.3, 0.4]", Color::fromRGBA(0.1, 0.2, 0.3, 0.4) },
        { "[0, 0, 0, 1]", Color::blackColor() },
        { R"({"white": 0.0, "alpha": 0.13})", Color::fromWhite(0, 0.13) },
        { R"({"white": 1})", Color::fromWhite(1, 1) },
        { R"({"red": 1, "blue": 0.5})", Color::fromRGBA(1, 0, 0.5, 1) },
        { R"("clear")", Color::clearColor() },
        { R"("clearColor")", Color::clearColor() },
        { R"("lightGray")", Color::lightGrayColor() },
        { "[1, 0, 0]", std::nullopt },
        { "[1, 0, 0, 1, 1]", std::nullopt },
        { "[1, 0, 0, 1.5]", std::nullopt },
        { "[-0.1, 0, 0, 1]", std::nullopt },
        { R"([1, 0, "0", 1])", std::nullopt },
        { R"({"white": 0.5, "red": 1})", std::nullopt },
        { R"({"white": 0.5, "alpha": 2})", std::nullopt },
        { R"({"grey": 0.5})", std::nullopt },
        { R"("Color")", std::nullopt },
        { R"("purple")", std::nullopt },
        { "0.5", std::nullopt },
        { "null", std::nullopt },
    };
    for (auto& c : cases)
        EXPECT_EQ(nib::color(json::parse(c.text)), c.expected) << c.text;
}

TEST(NibValues, GeometryAndNumbersNeedExactShapes)
{
    EXPECT_EQ(nib::rect(json::parse("[1, 2.5, 3, 4]")), Rect(1, 2.5, 3, 4));
    EXPECT_EQ(nib::point(json::parse("[-1, 2]")), (Point { -1, 2 }));
    EXPECT_EQ(nib::size(json::parse("[3, 4]")), (Size { 3, 4 }));
    EXPECT_EQ(nib::transform(json::parse("[1, 0, 0, 1, 5, 6]")), AffineTransform::makeTranslation(5, 6));
    for (const char* bad :
        { "[1, 2, 3]", "[1, 2, 3, 4, 5]", "{\"x\": 1}", "[1, \"2\", 3, 4]", "[1, null, 3, 4]", "\"0 0 1 1\"" })
        EXPECT_FALSE(nib::rect(json::parse(bad))) << bad;
    EXPECT_FALSE(nib::point(json::parse("[1]")));

    EXPECT_EQ(nib::integer(json::parse("7")), 7);
    EXPECT_EQ(nib::integer(json::parse("7.0")), 7);
    EXPECT_FALSE(nib::integer(json::parse("7.5")));
    EXPECT_FALSE(nib::integer(json::parse("1e12")));
    EXPECT_FALSE(nib::number(json::parse("true")));
    EXPECT_FALSE(nib::boolean(json::parse("1")));

    EXPECT_EQ(nib::font(json::parse("15")), Font::systemFont(15));
    EXPECT_EQ(nib::font(json::parse(R"({"size": 12, "family": "Nimbus Sans", "bold": true})")),
        (Font { "Nimbus Sans", 12, true }));
    for (const char* bad :
        { "0", "-3", R"({"family": "X"})", R"({"size": 12, "italic": true})", R"({"size": 12, "family": ""})" })
        EXPECT_FALSE(nib::font(json::parse(bad))) << bad;
}
