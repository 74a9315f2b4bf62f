#include "platform/CameraSourceFolder.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/foundation/Thread.h"
#include "kit/imageio/ImageDecoder.h"
#include "kit/imageio/ImageioTestSupport.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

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

TEST_F(PlatformTest, FolderSkipsPicturesOverTheLimitsWithALineNamingThemAndTheBound)
{
    TempDirectory folder;
    // A few hundred bytes claiming 20000 × 20000, and a sparse 300 MB file that starts as a
    // JPEG: neither is decoded nor read whole.
    kit::testing::writeFile(folder / "a-huge.png", kit::testing::pngClaiming(20000, 20000));
    writeFile(folder / "b-big.jpg", "\xFF\xD8\xFF\xE0");
    std::filesystem::resize_file(folder / "b-big.jpg", 300ull * 1024 * 1024);
    std::filesystem::copy_file(kit::testing::fixture("valid.jpg"), folder / "c-photo.jpg");

    auto opened = CameraSourceFolder::open(folder.path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    kit::LogCapture log;
    int frames = 0;
    ASSERT_TRUE((*opened)->start([&] { ++frames; }, [](const std::string& m) { FAIL() << m; }).ok());
    loop->runDue();
    ASSERT_EQ(frames, 1);
    EXPECT_EQ((*opened)->currentFile().filename(), "c-photo.jpg");
    EXPECT_TRUE(log.contains("a-huge.png': the picture claims 20000 × 20000 pixels, more than the 64 megapixels"))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("b-big.jpg': it is 300 MB, more than the 256 MB"))
        << ::testing::PrintToString(log.lines());

    // The next round skips them again, without saying it again.
    loop->advance(CameraSourceFolder::pictureInterval);
    EXPECT_EQ(frames, 2);
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("a-huge.png") != std::string::npos; }),
        1);
}

TEST(CameraSourceFolderThread, PicturesAreDecodedOffTheMainThreadWhichStaysFree)
{
    // A real clock: the main loop goes on while a picture decodes.
    auto loop = kit::RunLoop::makeMain(std::make_shared<kit::MonotonicClock>());
    TempDirectory folder;
    writeFile(folder / "one.jpg", "decoded by the test's decoder");
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false, onMainThread = true;
    auto decoder = [&](const std::filesystem::path&) -> kit::Result<kit::ImageRef> {
        std::unique_lock lock(mutex);
        onMainThread = kit::Thread::isMainThread();
        changed.wait(lock, [&] { return released; });
        return kit::testing::makeTestImage(64, 48, kit::PixelFormat::BGRX);
    };
    auto opened = CameraSourceFolder::open(folder.path(), decoder);
    ASSERT_TRUE(opened.ok()) << opened.error();
    int frames = 0;
    ASSERT_TRUE((*opened)->start([&] { ++frames; }, [](const std::string& m) { FAIL() << m; }).ok());
    // The request goes out and the loop returns while the decoder still holds the picture.
    loop->runDue();
    loop->runDue();
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE((*opened)->hasFrame());
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    const auto deadline = loop->now() + std::chrono::seconds(30);
    while (frames == 0 && loop->now() < deadline) {
        loop->waitForWork(deadline);
        loop->runDue();
    }
    ASSERT_EQ(frames, 1);
    EXPECT_FALSE(onMainThread);
    auto frame = (*opened)->currentFrame(64, 48);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 64);
    (*opened)->stop();
}
