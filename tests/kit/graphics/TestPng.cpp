#include "kit/graphics/Png.h"

#include "PixelHelpers.h"
#include "kit/foundation/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace kit;
using namespace kit::test;

namespace {

const std::filesystem::path Fixtures = std::filesystem::path(LUMIVANE_TEST_DATA) / "graphics";

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

}

TEST(Png, ReadsOpaquePixelsInOrder)
{
    auto result = readPNG(Fixtures / "rgb4x3.png");
    ASSERT_TRUE(result) << result.error();
    const Image& image = **result;
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(image.format(), PixelFormat::BGRX);
    EXPECT_FALSE(image.hasAlpha());
    EXPECT_EQ(pixelAt(image, 0, 0), (RGB { 255, 0, 0 }));
    EXPECT_EQ(pixelAt(image, 3, 0), (RGB { 255, 255, 255 }));
    EXPECT_EQ(pixelAt(image, 2, 1), (RGB { 128, 128, 128 }));
    EXPECT_EQ(pixelAt(image, 2, 2), (RGB { 200, 100, 50 }));
}

TEST(Png, KeepsAlphaPremultipliedOnlyWhenSomePixelIsTransparent)
{
    auto alpha = readPNG(Fixtures / "alpha2x1.png");
    ASSERT_TRUE(alpha) << alpha.error();
    EXPECT_TRUE((*alpha)->hasAlpha());
    EXPECT_EQ(alphaAt(**alpha, 0, 0), 255);
    EXPECT_EQ(alphaAt(**alpha, 1, 0), 128);
    EXPECT_EQ(pixelAt(**alpha, 1, 0), (RGB { 128, 128, 128 }));

    auto opaque = readPNG(Fixtures / "opaque-rgba2x1.png");
    ASSERT_TRUE(opaque) << opaque.error();
    EXPECT_FALSE((*opaque)->hasAlpha());
    EXPECT_EQ(pixelAt(**opaque, 0, 0), (RGB { 0, 0, 255 }));
}

TEST(Png, BrokenInputIsAnErrorNotAPartialImage)
{
    for (const char* name : { "truncated.png", "corrupt-data.png", "bad-crc.png", "not-a-png.png", "missing.png" }) {
        auto result = readPNG(Fixtures / name);
        ASSERT_FALSE(result) << name;
        EXPECT_NE(result.error().find(name), std::string::npos) << result.error();
    }
    EXPECT_FALSE(decodePNG({}));
    auto bytes = readBytes(Fixtures / "rgb4x3.png");
    ASSERT_FALSE(bytes.empty());
    // Every cut short of the whole file fails.
    for (size_t length = 0; length < bytes.size(); length += 5)
        EXPECT_FALSE(decodePNG(std::span(bytes.data(), length))) << length;
    EXPECT_TRUE(decodePNG(bytes));
}

TEST(Png, WriteThenReadGivesThePixelsBack)
{
    TempDirectory dir;
    // Rows padded beyond the pixels, as crops and bitmap contexts have them.
    auto image = makeImage(
        7, 5,
        [](int x, int y) {
            return RGB { x * 30, y * 50, (x * y) % 256 };
        },
        7 * 4 + 12);
    auto crop = image->crop(Rect(1, 1, 5, 3));
    ASSERT_TRUE(writePNG(*crop, dir / "crop.png"));
    auto back = readPNG(dir / "crop.png");
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ((*back)->width(), 5);
    ASSERT_EQ((*back)->height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixelAt(**back, x, y), pixelAt(*crop, x, y)) << x << "," << y;
    EXPECT_FALSE(std::filesystem::exists(dir / "crop.png.tmp"));

    uint8_t gray[6] = { 0, 50, 100, 150, 200, 250 };
    ASSERT_TRUE(writePNG(*Image::copy(3, 2, 3, PixelFormat::Gray8, gray), dir / "gray.png"));
    auto grayBack = readPNG(dir / "gray.png");
    ASSERT_TRUE(grayBack);
    EXPECT_EQ(pixelAt(**grayBack, 2, 1), (RGB { 250, 250, 250 }));

    auto alpha = readPNG(Fixtures / "alpha2x1.png");
    ASSERT_TRUE(writePNG(**alpha, dir / "alpha.png"));
    auto alphaBack = readPNG(dir / "alpha.png");
    ASSERT_TRUE(alphaBack);
    EXPECT_TRUE((*alphaBack)->hasAlpha());
    EXPECT_EQ(alphaAt(**alphaBack, 1, 0), 128);
}

TEST(Png, WriteFailureIsReportedAndLeavesNothingBehind)
{
    TempDirectory dir;
    auto image = makeImage(2, 2, [](int, int) { return RGB { 1, 2, 3 }; });
    auto result = writePNG(*image, dir / "no-such-folder" / "x.png");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("no-such-folder"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
