#include "kit/graphics/Image.h"

#include "PixelHelpers.h"

#include <gtest/gtest.h>

using namespace kit;
using namespace kit::test;

namespace {

// Each pixel holds its own coordinates: red = x, green = y.
ImageRef coordinateImage(int width, int height, int bytesPerRow)
{
    return makeImage(
        width, height,
        [](int x, int y) {
            return RGB { x, y, 7 };
        },
        bytesPerRow);
}

}

TEST(Image, CropIntersectsAndRoundsOutToWholePixels)
{
    auto image = coordinateImage(40, 30, 40 * 4 + 16);
    struct Case {
        const char* name;
        Rect rect;
        int x, y, width, height; // expected, in the parent's pixels
    } cases[] = {
        { "inside", Rect(5, 6, 10, 8), 5, 6, 10, 8 },
        { "whole", Rect(0, 0, 40, 30), 0, 0, 40, 30 },
        { "over the bottom right", Rect(30, 25, 20, 20), 30, 25, 10, 5 },
        { "over the top left", Rect(-5, -3, 10, 10), 0, 0, 5, 7 },
        { "larger than the image", Rect(-100, -100, 400, 400), 0, 0, 40, 30 },
        { "fractional rounds out", Rect(2.5, 3.2, 4.1, 1.5), 2, 3, 5, 2 },
        { "negative size is standardized", Rect(20, 20, -10, -5), 10, 15, 10, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto crop = image->crop(c.rect);
        ASSERT_TRUE(crop);
        EXPECT_EQ(crop->width(), c.width);
        EXPECT_EQ(crop->height(), c.height);
        EXPECT_EQ(crop->bytesPerRow(), image->bytesPerRow());
        EXPECT_EQ(pixelAt(*crop, 0, 0), (RGB { c.x, c.y, 7 }));
        EXPECT_EQ(
            pixelAt(*crop, crop->width() - 1, crop->height() - 1), (RGB { c.x + c.width - 1, c.y + c.height - 1, 7 }));
    }
}

TEST(Image, CropOutsideOrEmptyIsNull)
{
    auto image = coordinateImage(40, 30, 160);
    for (Rect r :
        { Rect(40, 0, 10, 10), Rect(-20, -20, 20, 20), Rect(0, 30, 5, 5), Rect(5, 5, 0, 10), Rect(100, 100, 5, 5) })
        EXPECT_FALSE(image->crop(r)) << r.x() << "," << r.y() << " " << r.width() << "×" << r.height();
}

TEST(Image, CropSharesTheBufferAndCropsOfCropsAddUp)
{
    auto image = coordinateImage(40, 30, 160);
    auto crop = image->crop(Rect(10, 5, 20, 20));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->buffer(), image->buffer());
    EXPECT_EQ(crop->data(), image->row(5) + 10 * 4);

    auto inner = crop->crop(Rect(15, 15, 10, 10)); // cut to the first crop's 20×20
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->width(), 5);
    EXPECT_EQ(inner->height(), 5);
    EXPECT_EQ(pixelAt(*inner, 0, 0), (RGB { 25, 20, 7 }));
}

TEST(Image, GrayCropOffsetsByOneBytePerPixel)
{
    std::shared_ptr<uint8_t[]> pixels(new uint8_t[10 * 4]);
    for (int i = 0; i < 40; ++i)
        pixels[i] = uint8_t(i);
    auto image = Image::create(9, 4, 10, PixelFormat::Gray8, pixels);
    auto crop = image->crop(Rect(3, 2, 2, 2));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->data()[0], 23);
    EXPECT_EQ(crop->row(1)[1], 34);
}

TEST(Image, KeepsNameAndAlphaThroughDerivedImages)
{
    std::shared_ptr<uint8_t[]> pixels(new uint8_t[16]());
    auto image = Image::create(2, 2, 8, PixelFormat::BGRX, pixels, 0, {}, true);
    auto named = image->withResourceName("sb_color");
    EXPECT_EQ(named->resourceName(), "sb_color");
    EXPECT_EQ(named->buffer(), image->buffer());
    EXPECT_TRUE(named->hasAlpha());
    EXPECT_TRUE(named->crop(Rect(1, 1, 1, 1))->hasAlpha());
    EXPECT_EQ(named->crop(Rect(1, 1, 1, 1))->resourceName(), "sb_color");
}

TEST(Image, RefusesRowsTooShortForThePixels)
{
    std::shared_ptr<uint8_t[]> pixels(new uint8_t[64]());
    EXPECT_FALSE(Image::create(4, 2, 15, PixelFormat::BGRX, pixels));
    EXPECT_FALSE(Image::create(-1, 2, 16, PixelFormat::BGRX, pixels));
    EXPECT_TRUE(Image::create(4, 2, 4, PixelFormat::Gray8, pixels));
    uint8_t raw[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    auto copy = Image::copy(2, 2, 4, PixelFormat::Gray8, raw);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->data(), raw);
    EXPECT_EQ(copy->row(1)[1], 6);
}
