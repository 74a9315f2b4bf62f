#include "kit/graphics/Png.h"
#include "kit/imageio/ImageDecoder.h"

#include "kit/imageio/ImageioTestSupport.h"

#include <gtest/gtest.h>

using namespace kit;
using namespace kit::testing;

TEST(ImageDecoder, DecodesJpegBySignatureWhateverTheFileName)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::filesystem::path renamed = folder.path() / "picture.png";
    std::filesystem::copy_file(fixture("valid.jpg"), renamed);
    auto image = decodeImageFile(renamed);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ((*image)->width(), 48);
    EXPECT_EQ((*image)->format(), PixelFormat::BGRX);
}

TEST(ImageDecoder, DecodesPngBySignatureWhateverTheFileName)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ImageRef original = makeTestImage(20, 10, PixelFormat::BGRX);
    std::filesystem::path path = folder.path() / "picture.jpg";
    ASSERT_TRUE(writePNG(*original, path).ok());
    auto image = decodeImageFile(path);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ((*image)->width(), 20);
    EXPECT_EQ((*image)->height(), 10);
    EXPECT_EQ(meanAbsoluteError(*original, **image), 0.0);
}

TEST(ImageDecoder, UnreadableOrUnknownFilesGiveErrorsNamingTheFile)
{
    struct Case {
        std::filesystem::path path;
        const char* expected; // Part of the message.
    } cases[] = {
        { fixture("missing.jpg"), "No such file" },
        { fixture(""), "folder" },
        { fixture("empty.jpg"), "no data" },
        { fixture("not-an-image.jpg"), "unknown format" },
        { fixture("truncated.jpg"), "JPEG decode" },
        { fixture("corrupt.jpg"), "JPEG decode" },
    };
    for (const Case& c : cases) {
        auto image = decodeImageFile(c.path);
        ASSERT_FALSE(image.ok()) << c.path;
        EXPECT_NE(image.error().find(c.path.string()), std::string::npos) << image.error();
        EXPECT_NE(image.error().find(c.expected), std::string::npos) << image.error();
    }
}

TEST(ImageDecoder, HeadersGiveTheSizeWithoutDecoding)
{
    auto png = readImageHeader(pngClaiming(20000, 15000));
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(png->format, ImageHeader::Format::PNG);
    EXPECT_EQ(png->width, 20000);
    EXPECT_EQ(png->height, 15000);
    auto jpeg = readImageHeader(readFile(fixture("valid.jpg")));
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    EXPECT_EQ(jpeg->format, ImageHeader::Format::JPEG);
    EXPECT_EQ(jpeg->width, 48);
    for (auto bad : { pngClaiming(0, 10), pngClaiming(0x80000000u, 1) })
        EXPECT_FALSE(readImageHeader(bad).ok());
    auto cut = pngClaiming(10, 10);
    cut.resize(20);
    EXPECT_FALSE(readImageHeader(cut).ok());
}

TEST(ImageDecoder, PicturesAndFilesOverTheLimitsAreRefusedBeforeTheyAreDecodedOrRead)
{
    TemporaryFolder folder;
    // 390 bytes that would take 1.2 GB decoded.
    auto huge = folder.path() / "huge.png";
    writeFile(huge, pngClaiming(20000, 20000));
    // A sparse file of 300 MB that starts like a JPEG: refused by its size, not read.
    auto big = folder.path() / "big.jpg";
    writeFile(big, readFile(fixture("valid.jpg")));
    std::filesystem::resize_file(big, 300ull * 1024 * 1024);
    struct Case {
        std::filesystem::path path;
        const char* expected;
    } cases[] = {
        { huge, "claims 20000 × 20000 pixels, more than the 64 megapixels" },
        { big, "is 300 MB, more than the 256 MB" },
        { "/dev/zero", "not a regular file" },
    };
    for (const Case& c : cases) {
        auto image = decodeImageFile(c.path);
        ASSERT_FALSE(image.ok()) << c.path;
        EXPECT_NE(image.error().find(c.path.string()), std::string::npos) << image.error();
        EXPECT_NE(image.error().find(c.expected), std::string::npos) << image.error();
    }
    // The limits are the caller's: a small bound refuses the fixture, which decodes otherwise.
    EXPECT_FALSE(decodeImageFile(fixture("valid.jpg"), ImageLimits { 48 * 32 - 1 }).ok());
    EXPECT_FALSE(decodeImageFile(fixture("valid.jpg"), ImageLimits { 48 * 32, 10 }).ok());
    EXPECT_TRUE(decodeImageFile(fixture("valid.jpg"), ImageLimits { 48 * 32 }).ok());
}
