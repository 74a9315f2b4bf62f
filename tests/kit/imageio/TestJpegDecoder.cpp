#include "kit/imageio/JpegDecoder.h"

#include "kit/imageio/ImageioTestSupport.h"

#include <gtest/gtest.h>

using namespace kit;
using namespace kit::testing;

TEST(JpegDecoder, DecodesAValidFileToPackedBgrxOrGray)
{
    std::vector<uint8_t> bytes = readFile(fixture("valid.jpg"));
    ASSERT_FALSE(bytes.empty());
    auto info = readJpegHeader(bytes);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->width, 48);
    EXPECT_EQ(info->height, 32);
    EXPECT_EQ(info->components, 3);

    auto colour = decodeJpeg(bytes);
    ASSERT_TRUE(colour.ok()) << colour.error();
    const Image& image = **colour;
    EXPECT_EQ(image.format(), PixelFormat::BGRX);
    EXPECT_EQ(image.width(), 48);
    EXPECT_EQ(image.height(), 32);
    EXPECT_EQ(image.bytesPerRow(), 48 * 4);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.row(y)[x * 4 + 3], 0xFF) << x << "," << y;

    auto gray = decodeJpeg(bytes, PixelFormat::Gray8);
    ASSERT_TRUE(gray.ok()) << gray.error();
    EXPECT_EQ((*gray)->format(), PixelFormat::Gray8);
    EXPECT_EQ((*gray)->bytesPerRow(), 48);
}

TEST(JpegDecoder, MalformedFixturesGiveErrorsWithMessages)
{
    struct Case {
        const char* file;
        bool headerReadable; // A truncated file still has its whole header.
    } cases[] = {
        { "truncated.jpg", true },
        { "corrupt.jpg", false },
        { "empty.jpg", false },
        { "not-an-image.jpg", false },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = readFile(fixture(c.file));
        auto header = readJpegHeader(bytes);
        EXPECT_EQ(header.ok(), c.headerReadable) << c.file;
        for (PixelFormat format : { PixelFormat::BGRX, PixelFormat::Gray8 }) {
            auto image = decodeJpeg(bytes, format);
            ASSERT_FALSE(image.ok()) << c.file;
            EXPECT_NE(image.error().find("JPEG decode"), std::string::npos) << c.file << ": " << image.error();
        }
        // A failure leaves nothing behind that spoils the next decode on this thread.
        EXPECT_TRUE(decodeJpeg(readFile(fixture("valid.jpg"))).ok()) << "after " << c.file;
    }
}

TEST(JpegDecoder, EveryTruncationOfAFileIsAnError)
{
    std::vector<uint8_t> bytes = readFile(fixture("valid.jpg"));
    ASSERT_TRUE(decodeJpeg(bytes).ok());
    for (size_t length = 0; length < bytes.size(); ++length) {
        auto image = decodeJpeg(std::span(bytes).first(length));
        ASSERT_FALSE(image.ok()) << "decoded a prefix of " << length << " of " << bytes.size() << " bytes";
        // Whatever state the failure left behind, the next decode on this thread works.
        ASSERT_TRUE(decodeJpeg(bytes).ok()) << "after a prefix of " << length << " bytes";
    }
}
