#include "platform/CameraSourceFolder.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/imageio/ImageDecoder.h"

#include <cstring>
#include <fstream>

using namespace lumivane;

namespace {

// A real photo when the machine has one; the imageio fixture otherwise.
std::filesystem::path photo()
{
    std::filesystem::path raindrops = "/usr/share/backgrounds/mate/nature/RainDrops.jpg";
    if (std::filesystem::exists(raindrops))
        return raindrops;
    return std::filesystem::path(LUMIVANE_TEST_DATA) / "imageio" / "valid.jpg";
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}

TEST_F(PlatformTest, FolderServesAPhotoCentreCroppedToFourByThreeAndSkipsACorruptFile)
{
    TempDirectory folder;
    // Name order puts the corrupt file first.
    writeFile(folder / "a-broken.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG");
    std::filesystem::copy_file(photo(), folder / "b-photo.jpg");
    writeFile(folder / "notes.txt", "not a picture");

    auto opened = CameraSourceFolder::open(folder.path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& source = **opened;
    EXPECT_EQ(source.files().size(), 2u) << "pictures only";

    kit::LogCapture log;
    int frames = 0;
    ASSERT_TRUE(source.start([&] { ++frames; }, [](const std::string& m) { FAIL() << m; }).ok());
    EXPECT_FALSE(source.hasFrame());
    loop->runDue();
    ASSERT_EQ(frames, 1);
    EXPECT_TRUE(log.contains("a-broken.jpg")) << "the skipped file is named";
    EXPECT_EQ(source.currentFile().filename(), "b-photo.jpg");

    auto original = kit::decodeImageFile(photo());
    ASSERT_TRUE(original.ok());
    kit::Rect crop = centredCrop4x3((*original)->width(), (*original)->height());
    ASSERT_LE(crop.width(), 1600) << "the fixture needs no reduction for an exact comparison";
    auto expected = (*original)->crop(crop);
    auto frame = source.currentFrame(int(crop.width()), int(crop.height()));
    ASSERT_TRUE(frame);
    for (int y : { 0, int(crop.height()) / 2, int(crop.height()) - 1 })
        EXPECT_EQ(std::memcmp(frame->row(y), expected->row(y), size_t(expected->width()) * 4), 0) << "row " << y;

    auto picture = source.currentFrame(1600, 1200);
    EXPECT_EQ(picture->width(), 1600);
    EXPECT_EQ(picture->height(), 1200);

    // The pictures come in turn: the corrupt one is skipped again and the photo returns.
    loop->advance(CameraSourceFolder::pictureInterval);
    EXPECT_EQ(frames, 2);
    EXPECT_TRUE(source.hasFrame());
}

TEST_F(PlatformTest, FolderWithoutPicturesOrMissingIsAnErrorNamingIt)
{
    TempDirectory folder;
    writeFile(folder / "readme.txt", "text");
    for (auto path : { folder.path(), folder / "missing" }) {
        auto opened = CameraSourceFolder::open(path);
        ASSERT_FALSE(opened.ok());
        EXPECT_NE(opened.error().find(path.string()), std::string::npos) << opened.error();
    }
}

TEST_F(PlatformTest, FolderWhosePicturesAllFailToDecodeFailsOnce)
{
    TempDirectory folder;
    writeFile(folder / "one.png", "not a png");
    writeFile(folder / "two.jpg", "");
    auto opened = CameraSourceFolder::open(folder.path());
    ASSERT_TRUE(opened.ok());
    std::vector<std::string> failures;
    int frames = 0;
    ASSERT_TRUE((*opened)->start([&] { ++frames; }, [&](const std::string& m) { failures.push_back(m); }).ok());
    loop->advance(kit::Seconds(10));
    EXPECT_EQ(frames, 0);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(folder.path().string()), std::string::npos);
}
