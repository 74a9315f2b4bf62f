#include "kit/imageio/JpegDecoder.h"

#include "kit/imageio/ImageioTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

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

TEST(JpegDecoder, CameraFramesMayCarryStrayBytesButNeverBeCutShort)
{
    const std::vector<uint8_t> clean = readFile(fixture("valid.jpg"));
    auto reference = decodeJpeg(clean);
    ASSERT_TRUE(reference.ok());
    auto samePixels = [&](const Image& image) {
        const Image& expected = **reference;
        if (image.width() != expected.width() || image.height() != expected.height())
            return false;
        for (int y = 0; y < image.height(); ++y) {
            if (std::memcmp(image.row(y), expected.row(y), size_t(image.width()) * 4) != 0)
                return false;
        }
        return true;
    };

    // Stray bytes before the end-of-image marker, as many webcams send them.
    std::vector<uint8_t> stray = clean;
    ASSERT_EQ(stray[stray.size() - 2], 0xFF);
    stray.insert(stray.end() - 2, 32, 0x5A);
    EXPECT_FALSE(decodeJpeg(stray).ok()) << "files stay strict";
    std::string warning;
    auto frame = decodeCameraFrame(stray, &warning);
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_FALSE(warning.empty());
    EXPECT_TRUE(samePixels(**frame));

    // Zero padding after the marker; a clean frame has no warning.
    std::vector<uint8_t> padded = clean;
    padded.resize(clean.size() + 64, 0);
    frame = decodeCameraFrame(padded, &warning);
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_TRUE(samePixels(**frame));
    frame = decodeCameraFrame(clean, &warning);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(warning, "");

    // A frame cut short anywhere is never shown with a gray lower part.
    for (size_t length = 0; length + 1 < clean.size(); ++length)
        ASSERT_FALSE(decodeCameraFrame(std::span(clean).first(length)).ok()) << "a prefix of " << length << " bytes";
    EXPECT_FALSE(decodeCameraFrame(readFile(fixture("corrupt.jpg"))).ok());
}
