#include "platform/CameraSourceV4L2.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/TempDirectory.h"

#include <fstream>

using namespace lumivane;

namespace {

OfferedFormat offer(const char* fourcc, std::vector<FrameSize> sizes)
{
    return { fourcc, fourcc, std::move(sizes) };
}

}

TEST(CameraSourceV4L2, ChoosesTheLargestFourByThreeUpToTheBoundElseTheLargest)
{
    using E = FrameEncoding;
    struct Case {
        const char* name;
        std::vector<OfferedFormat> formats;
        std::optional<CaptureFormat> expected;
    };
    const Case cases[] = {
        { "largest 4:3 within the bound, wider sizes passed over",
            { offer("YUYV", { { 640, 480 }, { 1280, 720 }, { 1280, 960 } }) },
            CaptureFormat { E::YUYV, { 1280, 960 } } },
        { "4:3 beyond the bound passed over", { offer("MJPG", { { 2048, 1536 }, { 1600, 1200 }, { 800, 600 } }) },
            CaptureFormat { E::MJPEG, { 1600, 1200 } } },
        { "across formats; MJPEG wins a tie",
            { offer("YUYV", { { 640, 480 }, { 1024, 768 } }), offer("MJPG", { { 1024, 768 }, { 1920, 1080 } }) },
            CaptureFormat { E::MJPEG, { 1024, 768 } } },
        { "no 4:3 at all: the largest, to be cropped",
            { offer("YUYV", { { 1280, 720 } }), offer("MJPG", { { 1920, 1080 }, { 640, 360 } }) },
            CaptureFormat { E::MJPEG, { 1920, 1080 } } },
        { "only 4:3 beyond the bound: the largest", { offer("MJPG", { { 3200, 2400 }, { 2048, 1536 } }) },
            CaptureFormat { E::MJPEG, { 3200, 2400 } } },
        { "unreadable formats ignored", { offer("H264", { { 1600, 1200 } }), offer("YUYV", { { 320, 240 } }) },
            CaptureFormat { E::YUYV, { 320, 240 } } },
        { "nothing readable", { offer("H264", { { 1600, 1200 } }), offer("GREY", { { 640, 480 } }) }, std::nullopt },
        { "nothing offered", {}, std::nullopt },
        { "empty and odd YUYV sizes skipped", { offer("YUYV", { { 0, 0 }, { 641, 481 }, { 320, 240 } }) },
            CaptureFormat { E::YUYV, { 320, 240 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto choice = chooseCaptureFormat(c.formats);
        ASSERT_EQ(choice.has_value(), c.expected.has_value());
        if (choice) {
            EXPECT_EQ(*choice, *c.expected) << choice->size.width << "x" << choice->size.height;
        }
    }
}

TEST(CameraSourceV4L2, ConvertsYUYVToBGRXInOnePassKeepingPadding)
{
    // Two rows of two pixel pairs, with two bytes of padding after each input row and four
    // after each output row. Pairs: black | white; pure red (Y 81, U 90, V 240) | blue
    // (Y 41, U 240, V 110) with its luma differing per pixel.
    const size_t inStride = 2 * 4 + 2, outStride = 4 * 4 + 4;
    std::vector<uint8_t> yuyv = {
        16,
        128,
        16,
        128,
        235,
        128,
        235,
        128,
        0xEE,
        0xEE,
        81,
        90,
        81,
        240,
        41,
        240,
        100,
        110,
        0xEE,
        0xEE,
    };
    std::vector<uint8_t> bgrx(outStride * 2, 0x77);
    convertYUYVToBGRX(yuyv.data(), inStride, 4, 2, bgrx.data(), outStride);

    auto at = [&](int x, int y) {
        const uint8_t* p = &bgrx[size_t(y) * outStride + size_t(x) * 4];
        EXPECT_EQ(p[3], 0xFF);
        return Pixel { p[2], p[1], p[0] };
    };
    EXPECT_EQ(at(0, 0), (Pixel { 0, 0, 0 }));
    EXPECT_EQ(at(1, 0), (Pixel { 0, 0, 0 }));
    EXPECT_EQ(at(2, 0), (Pixel { 255, 255, 255 }));
    EXPECT_TRUE(near(at(0, 1), { 255, 0, 0 }, 3));
    EXPECT_TRUE(near(at(1, 1), { 255, 0, 0 }, 3));
    EXPECT_TRUE(near(at(2, 1), { 0, 0, 255 }, 3));
    Pixel lighter = at(3, 1);
    EXPECT_GT(lighter.b, 250);
    EXPECT_GT(lighter.r, 60) << "the second pixel of a pair uses its own luma";
    // The padding after each output row is left alone.
    for (size_t y = 0; y < 2; ++y) {
        for (size_t i = 16; i < outStride; ++i)
            EXPECT_EQ(bgrx[y * outStride + i], 0x77);
    }
}

TEST(CameraSourceV4L2, DevicesThatAreMissingOrNotCamerasGiveMessagesNamingThem)
{
    TempDirectory dev;
    EXPECT_TRUE(listCameras(dev.path().string()).empty());
    EXPECT_NE(cameraListText({}).find("No video devices"), std::string::npos);

    auto none = CameraSourceV4L2::openFirstUsable(dev.path().string());
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().find(dev.path().string()), std::string::npos);

    // A plain file in the device's place opens but answers no video query.
    std::ofstream(dev / "video3") << "not a device";
    auto notCamera = CameraSourceV4L2::open((dev / "video3").string());
    ASSERT_FALSE(notCamera.ok());
    EXPECT_NE(notCamera.error().find("video3"), std::string::npos) << notCamera.error();
    auto missing = CameraSourceV4L2::open((dev / "video9").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("video9: cannot open"), std::string::npos) << missing.error();

    auto listed = listCameras(dev.path().string());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].error.empty());
}

TEST(CameraSourceV4L2, ListingShowsFormatsSizesAndTheChoice)
{
    CameraDeviceInfo webcam { "/dev/video0", "Test Webcam", true,
        { offer("MJPG", { { 1280, 720 }, { 640, 480 } }), offer("H264", { { 1920, 1080 } }) }, {} };
    CameraDeviceInfo metadata { "/dev/video1", "Test Webcam", false, {}, {} };
    std::string text = cameraListText({ webcam, metadata });
    EXPECT_NE(text.find("/dev/video0: Test Webcam\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MJPG (MJPG): 1280x720 640x480"), std::string::npos) << text;
    EXPECT_NE(text.find("H264 (H264), not readable: 1920x1080"), std::string::npos) << text;
    EXPECT_NE(text.find("would use MJPG 640x480"), std::string::npos) << text;
    EXPECT_NE(text.find("/dev/video1: Test Webcam (no video capture)"), std::string::npos) << text;
}
