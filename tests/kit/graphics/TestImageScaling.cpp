/*
 * Holds scaleDownByWholeFactor to Cairo's own result. Where it accepts a picture, its bytes must
 * equal those of the same picture drawn through a BitmapContext at the target size; otherwise it
 * must return nothing, so that the caller can fall back on Cairo. The first test repeats its cases
 * under each scaling code, chosen by a setting that outlives the call, so a guard puts Best back
 * at the end.
 */
#include "kit/graphics/ImageScaling.h"

#include "kit/graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace kit;

namespace {

// Random bytes, the fourth of each pixel as well; rows padded by `padding` bytes.
ImageRef randomImage(int width, int height, int padding = 0, bool hasAlpha = false)
{
    // With a width of 66 and a padding of 2 a row takes 66 * 4 + 2 = 266 bytes, which is not a
    // multiple of four.
    const int bytesPerRow = width * 4 + padding;
    std::vector<uint8_t> pixels(size_t(bytesPerRow) * height);
    // Seeding from the size makes a failure repeatable: the same width and height give the same
    // bytes in every run.
    std::mt19937 random(uint32_t(width * 7919 + height));
    for (auto& byte : pixels)
        byte = uint8_t(random());
    return Image::copy(width, height, bytesPerRow, PixelFormat::BGRX, pixels.data(), hasAlpha);
}

ImageRef drawnByCairo(const Image& image, int width, int height)
{
    auto context = BitmapContext::create(width, height, width * 4, PixelFormat::BGRX);
    context->drawImage(image, { 0, 0, double(width), double(height) });
    return context->makeImage();
}

// The first byte where the rows differ, or -1.
long firstDifference(const Image& a, const Image& b)
{
    // Only the pixel bytes of a row are compared, the fourth of each included, so the two images
    // may have different strides. The loops follow a's size, so b must be at least as large. The
    // result counts as if rows were packed: byte 2 of row 1 at width 400 is 1602.
    for (int y = 0; y < a.height(); ++y) {
        for (int i = 0; i < a.width() * 4; ++i) {
            if (a.row(y)[i] != b.row(y)[i])
                return long(y) * a.width() * 4 + i;
        }
    }
    return -1;
}

// An image and the size it is to be scaled to.
struct ScalingCase {
    const char* name;
    ImageRef image;
    int width, height;
};

// A failed ASSERT returns from the test at once; the destructor still runs then, so later tests do
// not inherit a forced code.
struct CodeReset {
    ~CodeReset() { setScalingCodeForTesting(ScalingCode::Best); }
};

}

TEST(ImageScaling, AWholeFactorGivesCairosBytes)
{
    CodeReset reset;
    // The wide frame's centre 1600 × 1200, as a view that shares its rows.
    ImageRef wide = randomImage(1920, 1200);
    // The crop leaves out (1920 - 1600) / 2 = 160 pixels on either side.
    ImageRef centre = wide->crop({ 160, 0, 1600, 1200 });
    ImageRef tall = randomImage(66, 90, 2); // rows of a length Cairo cannot draw from in place
    ImageRef tallCentre = tall->crop({ 3, 10, 60, 45 });
    const ScalingCase cases[] = {
        { "k = 2, 800 × 600", randomImage(800, 600), 400, 300 },
        { "k = 3", randomImage(3 * 37, 3 * 11), 37, 11 },
        { "k = 4, 1600 × 1200", randomImage(1600, 1200), 400, 300 },
        { "k = 5", randomImage(5 * 23, 5 * 7), 23, 7 },
        { "k = 6, a width that is no multiple of 8", randomImage(6 * 19, 6 * 5), 19, 5 },
        { "k = 4, the 4:3 centre of a wider frame", centre, 400, 300 },
        { "k = 3, a crop of padded rows", tallCentre, 20, 15 },
        { "k = 2, one pixel", randomImage(2, 2), 1, 1 },
    };
    const std::pair<ScalingCode, const char*> codes[] = { { ScalingCode::Best, "best code" },
        { ScalingCode::Scalar, "scalar code" }, { ScalingCode::Portable, "portable code" } };
    for (auto [code, codeName] : codes) {
        setScalingCodeForTesting(code);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + codeName);
            ImageRef scaled = scaleDownByWholeFactor(*c.image, c.width, c.height);
            // Without the vector code even factors are left to Cairo.
            const bool even = c.image->width() / c.width % 2 == 0;
            // The factor decides: 800 / 400 = 2 must be refused by the portable code, while 111 /
            // 37 = 3 must still be scaled.
            if (code == ScalingCode::Portable && even) {
                EXPECT_FALSE(scaled);
                continue;
            }
            // Has to stop the test on failure, because the lines below dereference the result.
            ASSERT_TRUE(scaled);
            EXPECT_EQ(scaled->width(), c.width);
            EXPECT_EQ(scaled->height(), c.height);
            EXPECT_EQ(scaled->format(), PixelFormat::BGRX);
            EXPECT_FALSE(scaled->hasAlpha());
            EXPECT_EQ(firstDifference(*scaled, *drawnByCairo(*c.image, c.width, c.height)), -1);
        }
    }
}

TEST(ImageScaling, LeavesEveryOtherCaseToCairo)
{
    ImageRef frame = randomImage(1600, 1200);
    std::vector<uint8_t> gray(64 * 48, 100);
    // Reasons for refusal, mostly one to a case: 1000 / 400 = 2.5 is not whole, 1200 / 301 leaves
    // a remainder, and 1600 / 400 = 4 across does not match 1200 / 600 = 2 down.
    const ScalingCase cases[] = {
        { "a fractional factor (2.5)", randomImage(1000, 750), 400, 300 },
        { "whole across, fractional down", frame, 400, 301 },
        { "different factors across and down", frame, 400, 600 },
        { "the same size", frame, 1600, 1200 },
        { "larger", randomImage(40, 30), 80, 60 },
        { "with alpha", randomImage(80, 60, 0, true), 40, 30 },
        { "gray", Image::copy(64, 48, 64, PixelFormat::Gray8, gray.data()), 32, 24 },
        { "an empty size", frame, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(scaleDownByWholeFactor(*c.image, c.width, c.height)) << c.name;
}
