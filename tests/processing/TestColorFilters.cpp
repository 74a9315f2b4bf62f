#include "processing/ColorFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

// The reference must round every double product and sum on its own, as the filters do.
#if !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

using namespace lumivane;

namespace {

// Plain scalar transcriptions of the filter formulas: the fast paths must match them byte
// for byte.
namespace reference {

int limit(int v)
{
    return v > 255 ? 255 : v;
}

std::vector<uint8_t> sepia(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out(in.size(), 0);
    for (size_t k = 0; k < in.size() / 4; ++k) {
        double r = in[4 * k + 2], g = in[4 * k + 1], b = in[4 * k];
        double red = (0.393 * r + 0.769 * g) + 0.189 * b;
        double green = (0.349 * r + 0.686 * g) + 0.168 * b;
        double blue = (0.272 * r + 0.534 * g) + 0.131 * b;
        out[4 * k + 2] = uint8_t(limit(int(red)));
        out[4 * k + 1] = uint8_t(limit(int(green)));
        out[4 * k] = uint8_t(limit(int(blue)));
        out[4 * k + 3] = 0;
    }
    return out;
}

std::vector<uint8_t> inverse(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out(in.size(), 0);
    for (size_t k = 0; k < in.size() / 4; ++k) {
        for (int c = 0; c < 3; ++c)
            out[4 * k + c] = uint8_t(255 - in[4 * k + c]);
        out[4 * k + 3] = 0;
    }
    return out;
}

std::vector<uint8_t> accent(const std::vector<uint8_t>& in, long s, int color)
{
    std::vector<uint8_t> out(in.size(), 0);
    long n = long(in.size() / 4);
    auto value = [&](long k, int c) { return int(in[4 * k + c]); };
    for (long k = 0; k < n; ++k) {
        if (k < s + 1 || k >= n - s - 1) {
            for (int c = 0; c < 3; ++c)
                out[4 * k + c] = in[4 * k + c];
            continue;
        }
        int sum[3];
        for (int c = 0; c < 3; ++c) {
            sum[c] = value(k - s - 1, c) + value(k - s, c) + value(k - s + 1, c) + value(k - 4, c) + value(k + 4, c)
                + value(k + s - 1, c) + value(k + s, c) + value(k + s + 1, c) + 2 * value(k, c);
        }
        int sB = sum[0], sG = sum[1], sR = sum[2];
        int y = (66 * value(k, 2) + 129 * value(k, 1) + 25 * value(k, 0) + 128) >> 8;
        bool keep = false;
        if (color == 2) {
            keep = 2 * sB > sR + sG + 7;
        } else if (color == 1) {
            keep = double(2 * sG) > sR * 1.3 + sB * 1.3;
        } else {
            if (sR > 900 && sR > sB * 1.5 && sR > sG * 1.4)
                keep = true;
            else
                keep = double(sG + sB) * 1.3 < sR;
        }
        for (int c = 0; c < 3; ++c)
            out[4 * k + c] = keep ? in[4 * k + c] : uint8_t(y);
        out[4 * k + 3] = 0;
    }
    return out;
}

}

struct Bgr {
    int r, g, b;
};

kit::ImageRef uniformImage(int width, int height, Bgr colour, uint8_t fourth = 0x77)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t k = 0; k < pixels.size() / 4; ++k) {
        pixels[4 * k] = uint8_t(colour.b);
        pixels[4 * k + 1] = uint8_t(colour.g);
        pixels[4 * k + 2] = uint8_t(colour.r);
        pixels[4 * k + 3] = fourth;
    }
    return kit::Image::copy(width, height, width * 4, kit::PixelFormat::BGRX, pixels.data());
}

Bgr pixelAt(const kit::Image& image, size_t k)
{
    const uint8_t* p = image.data() + 4 * k;
    return { p[2], p[1], p[0] };
}

std::vector<uint8_t> bytesOf(const kit::Image& image)
{
    return std::vector<uint8_t>(image.data(), image.data() + image.byteLength());
}

void expectByte3Zero(const kit::Image& image)
{
    for (size_t k = 0; k < image.byteLength() / 4; ++k) {
        ASSERT_EQ(image.data()[4 * k + 3], 0) << "pixel " << k;
    }
}

#define EXPECT_RGB(pixel, R, G, B)                                                                                     \
    do {                                                                                                               \
        Bgr p_ = (pixel);                                                                                              \
        EXPECT_EQ(p_.r, R);                                                                                            \
        EXPECT_EQ(p_.g, G);                                                                                            \
        EXPECT_EQ(p_.b, B);                                                                                            \
    } while (0)

}

TEST(ColorFilters, NegativeSwapsBlackAndWhiteAndClearsByte3)
{
    auto black = inverseTransform(*uniformImage(75, 75, { 0, 0, 0 }, 0xff));
    auto white = inverseTransform(*uniformImage(75, 75, { 255, 255, 255 }, 0x12));
    ASSERT_TRUE(black && white);
    EXPECT_RGB(pixelAt(*black, 0), 255, 255, 255);
    EXPECT_RGB(pixelAt(*white, 75 * 75 - 1), 0, 0, 0);
    expectByte3Zero(*black);
    expectByte3Zero(*white);
}

TEST(ColorFilters, SepiaOfWhiteIsLimitedAndOfBlackStaysBlackUpToTheLastPixel)
{
    auto white = sephiaTransform(*uniformImage(75, 75, { 255, 255, 255 }));
    auto black = sephiaTransform(*uniformImage(75, 75, { 0, 0, 0 }));
    ASSERT_TRUE(white && black);
    EXPECT_RGB(pixelAt(*white, 0), 255, 255, 238);
    EXPECT_RGB(pixelAt(*white, 75 * 75 - 1), 255, 255, 238);
    EXPECT_RGB(pixelAt(*black, 75 * 75 - 1), 0, 0, 0);
    expectByte3Zero(*white);
}

TEST(ColorFilters, FiltersKeepTheGeometryAndLeaveTheInputAlone)
{
    // 300 wide rows of 400 pixels, as the quick view's context has them.
    std::vector<uint8_t> pixels(1600 * 400);
    std::mt19937 random(7);
    for (auto& b : pixels)
        b = uint8_t(random());
    auto input = kit::Image::copy(300, 400, 1600, kit::PixelFormat::BGRX, pixels.data());
    for (auto output : { sephiaTransform(*input), inverseTransform(*input), singleColorFilter(*input, 0) }) {
        ASSERT_TRUE(output);
        EXPECT_NE(output->data(), input->data());
        EXPECT_EQ(output->width(), 300);
        EXPECT_EQ(output->height(), 400);
        EXPECT_EQ(output->bytesPerRow(), 1600);
        EXPECT_EQ(output->format(), kit::PixelFormat::BGRX);
    }
    EXPECT_EQ(bytesOf(*input), pixels);
}

TEST(ColorFilters, GrayImagesAreRefused)
{
    std::vector<uint8_t> gray(75 * 75, 128);
    auto image = kit::Image::copy(75, 75, 75, kit::PixelFormat::Gray8, gray.data());
    EXPECT_FALSE(sephiaTransform(*image));
    EXPECT_FALSE(inverseTransform(*image));
    EXPECT_FALSE(singleColorFilter(*image, 2));
}

TEST(ColorFilters, AccentInUniformAreas)
{
    struct Case {
        int color;
        Bgr in;
        bool kept;
        int gray;
    } cases[] = {
        { 2, { 10, 10, 20 }, true, 0 }, // 400 > 207
        { 2, { 10, 10, 10 }, false, 9 }, // (660 + 1290 + 250 + 128) >> 8
        { 1, { 10, 20, 10 }, true, 0 }, // 400 > 260
        { 1, { 10, 13, 10 }, false, (660 + 1677 + 250 + 128) >> 8 }, // 260 is not above 260
        { 0, { 100, 60, 60 }, true, 0 }, // bright test
        { 0, { 50, 15, 20 }, true, 0 }, // general test: 455 < 500
        { 0, { 50, 20, 20 }, false, (3300 + 2580 + 500 + 128) >> 8 }, // 520 is not below 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.color << " rgb " << c.in.r << "," << c.in.g << "," << c.in.b);
        auto out = singleColorFilter(*uniformImage(80, 75, c.in), c.color);
        ASSERT_TRUE(out);
        size_t inner = 80 * 40 + 17;
        if (c.kept)
            EXPECT_RGB(pixelAt(*out, inner), c.in.r, c.in.g, c.in.b);
        else
            EXPECT_RGB(pixelAt(*out, inner), c.gray, c.gray, c.gray);
        expectByte3Zero(*out);
    }
}

TEST(ColorFilters, AccentCopiesTheFirstAndLastRowPlusOnePixels)
{
    // Gray everywhere, so every inner pixel changes to its Y value and every border pixel
    // keeps its colour. The neighbourhood distance is the row (80), not the height (75).
    const int width = 80, height = 75;
    const size_t n = size_t(width) * height, s = width;
    auto in = uniformImage(width, height, { 10, 10, 10 });
    for (int color : { 0, 1, 2 }) {
        auto out = singleColorFilter(*in, color);
        ASSERT_TRUE(out);
        for (size_t k : { size_t(0), s, n - s - 1, n - 1 })
            EXPECT_RGB(pixelAt(*out, k), 10, 10, 10);
        for (size_t k : { s + 1, n - s - 2 })
            EXPECT_RGB(pixelAt(*out, k), 9, 9, 9);
        expectByte3Zero(*out);
    }
}

// Random images, and blocks of colours near the decision boundaries, over sizes and
// strides that put the vector blocks and the scalar tails in every position (one ends in a
// partial pixel, which stays 0), in every code path; the last is large enough for the
// filters to run in parts side by side, with bounds that fall inside rows.
TEST(ColorFilters, FastPathsEqualTheScalarFormulas)
{
    struct Geometry {
        int width, height, bytesPerRow;
    } geometries[] = { { 75, 75, 300 }, { 300, 400, 1600 }, { 77, 81, 77 * 4 + 12 }, { 160, 120, 640 },
        { 101, 75, 404 }, { 75, 75, 301 }, { 1031, 1001, 1031 * 4 + 20 } };
    std::mt19937 random(1234);
    setSplitForTesting(4);
    for (const Geometry& g : geometries) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            SCOPED_TRACE(
                testing::Message() << g.width << "x" << g.height << "/" << g.bytesPerRow << " pattern " << pattern);
            std::vector<uint8_t> pixels(size_t(g.bytesPerRow) * g.height);
            for (size_t i = 0; i < pixels.size(); ++i) {
                if (pattern == 0)
                    pixels[i] = uint8_t(random());
                else if (pattern == 1) // few distinct values: many exact ties in the sums
                    pixels[i] = uint8_t((random() % 4) * 10 + (i % 4 == 1 ? 3 : 0));
                else // smooth, like a photo
                    pixels[i] = uint8_t((i / 4 % 997) / 4 + (random() % 3));
            }
            auto input = kit::Image::copy(g.width, g.height, g.bytesPerRow, kit::PixelFormat::BGRX, pixels.data());
            std::vector<uint8_t> sepia = reference::sepia(pixels), inverse = reference::inverse(pixels);
            std::vector<uint8_t> accent[3];
            for (int color : { 0, 1, 2 })
                accent[color] = reference::accent(pixels, g.bytesPerRow / 4, color);
            for (FilterCode code : { FilterCode::Best, FilterCode::Avx2, FilterCode::Portable }) {
                setFilterCodeForTesting(code);
                EXPECT_EQ(bytesOf(*sephiaTransform(*input)), sepia) << "code " << int(code);
                EXPECT_EQ(bytesOf(*inverseTransform(*input)), inverse) << "code " << int(code);
                for (int color : { 0, 1, 2 })
                    EXPECT_EQ(bytesOf(*singleColorFilter(*input, color)), accent[color])
                        << "colour " << color << " code " << int(code);
            }
            setFilterCodeForTesting(FilterCode::Best);
        }
    }
    setSplitForTesting(0);
}

// The AVX2 accent sums its neighbourhoods in two passes over chunks of 256 pixels, the
// first running from one pixel before the chunk to one after it (its last eight overlap
// the others, so as to read nothing past the run): inner runs just below, at and above one
// and two chunks and a vector step, short rows (down to 3) and rows of no multiple of 8,
// into a buffer at every offset from a vector boundary.
TEST(ColorFilters, AccentAtChunkEdgesAndOnShortRowsEqualsTheScalarFormula)
{
    std::mt19937 random(2468);
    const size_t rows[] = { 3, 5, 8, 13, 255, 256, 257 };
    const size_t inner[] = { 1, 7, 8, 9, 255, 256, 257, 263, 264, 511, 512, 520 };
    for (FilterCode code : { FilterCode::Best, FilterCode::Avx2, FilterCode::Portable }) {
        setFilterCodeForTesting(code);
        for (size_t s : rows) {
            for (size_t length : inner) {
                const size_t n = length + 2 * (s + 1);
                std::vector<uint8_t> in(4 * n);
                for (size_t i = 0; i < in.size(); ++i) // every other pixel reddish, some kept, some not
                    in[i] = i / 4 % 2 ? uint8_t(random()) : uint8_t(i % 4 == 2 ? 200 + random() % 8 : random() % 90);
                for (int color : { 0, 1, 2 }) {
                    const std::vector<uint8_t> expected = reference::accent(in, long(s), color);
                    const size_t offset = (s + length + size_t(color)) % 8;
                    std::vector<uint8_t> out(4 * (n + 8), 0xaa);
                    singleColorFilterInto(in.data(), out.data() + 4 * offset, n, s, color);
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + long(4 * offset)))
                        << "row " << s << ", " << length << " inner pixels, colour " << color << ", code " << int(code);
                    if (offset) {
                        ASSERT_EQ(out[4 * offset - 1], 0xaa) << "written before the run";
                    }
                    ASSERT_EQ(out[4 * (offset + n)], 0xaa) << "written past the run";
                }
            }
        }
    }
    setFilterCodeForTesting(FilterCode::Best);
}

// Large runs are filtered in parts side by side: run lengths just below, at and above the
// sizes where the number of threads changes, from a pointer on no particular boundary, in
// place and into another buffer, in every code path and with one thread.
TEST(ColorFilters, SepiaAndNegativeInPartsEqualTheScalarFormulas)
{
    constexpr size_t quarter = 256 * 1024; // pixels per thread
    const size_t lengths[] = { 2 * quarter - 1, 2 * quarter, 2 * quarter + 1, 3 * quarter + 63, 4 * quarter + 17 };
    std::mt19937 random(4321);
    std::vector<uint8_t> pixels((4 * quarter + 17) * 4 + 4);
    for (size_t i = 0; i < pixels.size(); ++i) // smooth with noise, and a few runs of one colour
        pixels[i] = i / 4 % 5000 < 300 ? uint8_t(i % 4 * 60) : uint8_t((i / 4 % 1997) / 8 + random() % 5);
    for (size_t parts : { size_t(4), size_t(1) }) {
        setSplitForTesting(parts);
        for (FilterCode code : { FilterCode::Best, FilterCode::Avx2, FilterCode::Portable }) {
            setFilterCodeForTesting(code);
            for (size_t n : lengths) {
                SCOPED_TRACE(testing::Message() << n << " pixels, " << parts << " parts, code " << int(code));
                // From the second pixel, so that the parts start off the vector alignment.
                std::vector<uint8_t> in(pixels.begin() + 4, pixels.begin() + 4 + long(n) * 4);
                std::vector<uint8_t> sepia = reference::sepia(in), inverse = reference::inverse(in);
                std::vector<uint8_t> out(in.size() + 4, 0xaa);
                sephiaTransformInto(in.data(), out.data() + 4, n);
                EXPECT_TRUE(std::equal(sepia.begin(), sepia.end(), out.begin() + 4));
                EXPECT_EQ(out[3], 0xaa) << "written before the run";
                inverseTransformInto(in.data(), out.data() + 4, n);
                EXPECT_TRUE(std::equal(inverse.begin(), inverse.end(), out.begin() + 4));
                std::vector<uint8_t> inPlace = in;
                sephiaTransformInto(inPlace.data(), inPlace.data(), n);
                EXPECT_TRUE(inPlace == sepia);
                inPlace = in;
                inverseTransformInto(inPlace.data(), inPlace.data(), n);
                EXPECT_TRUE(inPlace == inverse);
            }
        }
    }
    setFilterCodeForTesting(FilterCode::Best);
    setSplitForTesting(0);
}

TEST(ColorFilters, SepiaEqualsTheFormulaForEveryColourInEveryCodePath)
{
    // All 2^24 colours, 65536 at a time, into another buffer and in place; ties of the
    // integer form fall in every block (more than the fast code keeps aside at a time). The
    // fourth byte varies, as it must not matter.
    std::vector<uint8_t> pixels(65536 * 4), out(pixels.size());
    for (FilterCode code : { FilterCode::Best, FilterCode::Avx2, FilterCode::Portable }) {
        setFilterCodeForTesting(code);
        for (int r = 0; r < 256; ++r) {
            for (int i = 0; i < 65536; ++i) {
                pixels[4 * i] = uint8_t(i & 0xff);
                pixels[4 * i + 1] = uint8_t(i >> 8);
                pixels[4 * i + 2] = uint8_t(r);
                pixels[4 * i + 3] = uint8_t(i * 7 + r);
            }
            const std::vector<uint8_t> expected = reference::sepia(pixels);
            sephiaTransformInto(pixels.data(), out.data(), 65536);
            ASSERT_EQ(out, expected) << "red " << r << " code " << int(code);
            sephiaTransformInto(pixels.data(), pixels.data(), 65536);
            ASSERT_EQ(pixels, expected) << "in place, red " << r << " code " << int(code);
        }
    }
    setFilterCodeForTesting(FilterCode::Best);
}

// The fast accent code decides by integers alone where the sides of the green test, and of
// the red one's last test, are equal: the doubles must then never keep the pixel. Every
// sum of ten bytes they can be made of.
TEST(ColorFilters, EqualSidesOfTheGreenAndLastRedTestsNeverKeep)
{
    for (int sR = 0; sR <= 2550; ++sR) {
        for (int sB = 0; sB <= 2550; ++sB) {
            if (13 * (sR + sB) % 20 == 0 && 13 * (sR + sB) / 20 <= 2550) {
                int sG = 13 * (sR + sB) / 20;
                ASSERT_FALSE(double(2 * sG) > double(sR) * 1.3 + double(sB) * 1.3) << sR << " " << sB;
            }
        }
    }
    for (int gPlusB = 0; gPlusB <= 5100; gPlusB += 10) {
        int sR = 13 * gPlusB / 10;
        ASSERT_FALSE(double(gPlusB) * 1.3 < double(sR)) << gPlusB;
    }
}

TEST(ColorFilters, IntoVariantsWorkInPlaceAndOnShortRuns)
{
    std::vector<uint8_t> pixels(37 * 4);
    std::mt19937 random(99);
    for (auto& b : pixels)
        b = uint8_t(random());
    std::vector<uint8_t> inPlace = pixels;
    sephiaTransformInto(inPlace.data(), inPlace.data(), 37);
    EXPECT_EQ(inPlace, reference::sepia(pixels));
    inPlace = pixels;
    inverseTransformInto(inPlace.data(), inPlace.data(), 37);
    EXPECT_EQ(inPlace, reference::inverse(pixels));

    // A run too short for any neighbourhood is copied, byte 3 cleared.
    std::vector<uint8_t> out(pixels.size());
    singleColorFilterInto(pixels.data(), out.data(), 37, 20, 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(out[i], i % 4 == 3 ? 0 : pixels[i]) << i;
}
