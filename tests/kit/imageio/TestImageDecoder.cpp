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
