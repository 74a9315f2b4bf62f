#include "kit/imageio/ExifBuilder.h"
#include "kit/imageio/JpegDecoder.h"
#include "kit/imageio/JpegWriterTurbo.h"

#include "kit/imageio/ImageioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

using namespace kit;
using namespace kit::testing;

namespace {

struct RoundTripCase {
    int width;
    int height;
    PixelFormat format;
    int padding; // Bytes per row beyond width × bytes per pixel.
};

class JpegRoundTrip : public ::testing::TestWithParam<RoundTripCase> { };

}

TEST_P(JpegRoundTrip, DecodesCloseToTheOriginalWithTheRightComponents)
{
    auto [width, height, format, padding] = GetParam();
    ImageRef original = makeTestImage(width, height, format, padding);
    auto jpeg = encodeJpeg(*original, nullptr);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();

    auto info = readJpegHeader(*jpeg);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->width, width);
    EXPECT_EQ(info->height, height);
    EXPECT_EQ(info->components, format == PixelFormat::Gray8 ? 1 : 3);

    auto decoded = decodeJpeg(*jpeg, format);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_LT(meanAbsoluteError(*original, **decoded), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegRoundTrip,
    ::testing::Values(RoundTripCase { 64, 48, PixelFormat::BGRX, 0 }, RoundTripCase { 64, 48, PixelFormat::BGRX, 36 },
        RoundTripCase { 33, 17, PixelFormat::BGRX, 4 }, // Odd sizes: partial 4:2:0 blocks.
        RoundTripCase { 1, 1, PixelFormat::BGRX, 0 }, RoundTripCase { 64, 48, PixelFormat::Gray8, 0 },
        RoundTripCase { 37, 21, PixelFormat::Gray8, 11 }));

TEST(JpegWriterTurbo, WritesNoExifWithoutPropertiesAndOneApp1AfterJfifWithThem)
{
    ImageRef image = makeTestImage(40, 30, PixelFormat::BGRX);
    auto bare = encodeJpeg(*image, nullptr);
    ASSERT_TRUE(bare.ok()) << bare.error();
    std::vector<uint8_t> markers = segmentMarkers(*bare);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 0);
    ASSERT_GE(markers.size(), 2u);
    EXPECT_EQ(markers[1], 0xE0);

    ImageProperties properties { 40, 30, 6, std::nullopt };
    auto withExif = encodeJpeg(*image, &properties);
    ASSERT_TRUE(withExif.ok()) << withExif.error();
    markers = segmentMarkers(*withExif);
    ASSERT_GE(markers.size(), 3u);
    EXPECT_EQ(markers[1], 0xE0);
    EXPECT_EQ(markers[2], 0xE1);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 1);
    EXPECT_EQ(markers.back(), 0xDA);
    // Otherwise the file is the bare one, byte for byte, with the segment inserted.
    auto segment = buildExifSegment(properties, 3);
    ASSERT_TRUE(segment.ok()) << segment.error();
    size_t at = exifInsertionOffset(*bare);
    std::vector<uint8_t> expected(bare->begin(), bare->begin() + at);
    expected.insert(expected.end(), segment->begin(), segment->end());
    expected.insert(expected.end(), bare->begin() + at, bare->end());
    EXPECT_EQ(*withExif, expected);
}

TEST(JpegWriterTurbo, RejectsBadArgumentsWithAMessage)
{
    ImageRef image = makeTestImage(40, 30, PixelFormat::BGRX);
    ImageProperties good { 40, 30, 1, std::nullopt };
    struct Case {
        const char* what;
        ImageProperties properties;
        int quality;
    } cases[] = {
        { "quality 0", good, 0 },
        { "quality 101", good, 101 },
        { "width not the image's", { 41, 30, 1, std::nullopt }, 75 },
        { "height not the image's", { 40, 29, 1, std::nullopt }, 75 },
        { "orientation 0", { 40, 30, 0, std::nullopt }, 75 },
        { "orientation 9", { 40, 30, 9, std::nullopt }, 75 },
        { "latitude over 90", { 40, 30, 1, GpsProperties { 90.5, 10, "N", "E" } }, 75 },
        { "negative longitude", { 40, 30, 1, GpsProperties { 10, -3, "N", "W" } }, 75 },
        { "latitude reference E", { 40, 30, 1, GpsProperties { 10, 3, "E", "W" } }, 75 },
        { "empty longitude reference", { 40, 30, 1, GpsProperties { 10, 3, "N", "" } }, 75 },
        { "NaN latitude", { 40, 30, 1, GpsProperties { std::nan(""), 3, "N", "E" } }, 75 },
    };
    for (const Case& c : cases) {
        auto result = encodeJpeg(*image, &c.properties, c.quality);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_FALSE(result.error().empty()) << c.what;
    }
}

TEST(JpegWriterTurbo, EncoderGivesTheSameBytesWhenReusedAcrossSizesAndThreads)
{
    ImageRef big = makeTestImage(200, 150, PixelFormat::BGRX);
    ImageRef small = makeTestImage(20, 10, PixelFormat::Gray8);
    ImageProperties bigProperties { 200, 150, 8, GpsProperties { 48.8584, 2.2945, "N", "E" } };

    JpegEncoder fresh;
    auto reference = fresh.encode(*big, &bigProperties);
    ASSERT_TRUE(reference.ok()) << reference.error();

    JpegEncoder encoder;
    std::vector<uint8_t> out;
    for (const Image* image : { big.get(), small.get(), big.get() }) {
        const ImageProperties* properties = image == big.get() ? &bigProperties : nullptr;
        ASSERT_TRUE(encoder.encode(*image, properties, defaultJpegQuality, out).ok());
        auto decoded = decodeJpeg(out, image->format());
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ((*decoded)->width(), image->width());
    }
    EXPECT_EQ(out, *reference);

    // Each thread has its own encoder behind encodeJpeg.
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] {
            if (auto encoded = encodeJpeg(*big, &bigProperties))
                result = encoded.releaseValue();
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, *reference);
}

// The strip encoder must give the bytes of the whole-image encoder, whatever the height's
// remainder of 16 rows, the quality (the DCT changes at 96) and the EXIF block; strips are
// asked for in order, whole, and each row once. Bad arguments fail as encode()'s do.
TEST(JpegWriterTurbo, EncodingInStripsGivesTheBytesOfTheWholeImage)
{
    struct Case {
        int width, height, quality;
        bool properties;
    } cases[] = { { 200, 150, 75, true }, { 75, 75, 75, false }, { 33, 16, 96, true }, { 1, 1, 50, false },
        { 161, 97, 100, true } };
    JpegEncoder whole, strips;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " quality " << c.quality);
        ImageRef image = makeTestImage(c.width, c.height, PixelFormat::BGRX, 8);
        ImageProperties properties { c.width, c.height, 6, GpsProperties { 48.8584, 2.2945, "N", "E" } };
        std::vector<uint8_t> expected, out;
        ASSERT_TRUE(whole.encode(*image, c.properties ? &properties : nullptr, c.quality, expected).ok());
        int next = 0;
        auto fill = [&](int first, int count, uint8_t* pixels, size_t bytesPerRow) {
            EXPECT_EQ(first, next);
            EXPECT_TRUE(count == 16 || first + count == c.height);
            next = first + count;
            for (int k = 0; k < count; ++k)
                std::memcpy(pixels + bytesPerRow * size_t(k), image->row(first + k), size_t(c.width) * 4);
        };
        auto encoded = strips.encodeRows(c.width, c.height, c.properties ? &properties : nullptr, c.quality, fill, out);
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        EXPECT_EQ(next, c.height);
        EXPECT_EQ(out, expected);
    }
    std::vector<uint8_t> out;
    auto nothing = [](int, int, uint8_t*, size_t) { ADD_FAILURE() << "rows asked for"; };
    ImageProperties other { 40, 29, 1, std::nullopt };
    EXPECT_FALSE(strips.encodeRows(40, 30, nullptr, 0, nothing, out).ok());
    EXPECT_FALSE(strips.encodeRows(0, 30, nullptr, 75, nothing, out).ok());
    EXPECT_FALSE(strips.encodeRows(40, 30, &other, 75, nothing, out).ok());
}
