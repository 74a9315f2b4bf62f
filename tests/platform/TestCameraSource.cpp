#include "platform/CameraSource.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/graphics/GraphicsContext.h"
#include "platform/CameraSourcePipeWire.h"
#include "platform/CameraSourceSpec.h"
#include "support/PrivateSessionBus.h"
#include "support/StandInCameraPortal.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace lumivane;
using test_support::PrivateSessionBus;
using test_support::StandInCameraPortal;

TEST(CameraSourceFitting, CropsTheCentreToFourByThreeBeforeScaling)
{
    // 8 × 3: a red column on each side of a green 4 × 3 centre, which is all that remains.
    const int width = 8, height = 3;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool centre = x >= 2 && x < 6;
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = 0, p[1] = centre ? 255 : 0, p[2] = centre ? 0 : 255, p[3] = 255;
        }
    }
    auto image = kit::Image::copy(width, height, width * 4, kit::PixelFormat::BGRX, pixels.data());
    EXPECT_EQ(centredCrop4x3(width, height), (kit::Rect { 2, 0, 4, 3 }));
    EXPECT_EQ(centredCrop4x3(4, 6), (kit::Rect { 0, 1.0, 4, 3 }));
    EXPECT_EQ(centredCrop4x3(1600, 1200), (kit::Rect { 0, 0, 1600, 1200 }));

    auto fitted = fitFrame(image, 40, 30);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->width(), 40);
    for (int x : { 0, 20, 39 })
        EXPECT_EQ(pixelAt(*fitted, x, 15), (Pixel { 0, 255, 0 })) << "x " << x;
}

TEST(CameraSourceFitting, GivesTheBytesOfDrawingTheCropWithCairo)
{
    // Whole factors (4 and 2 after the crop) are made without Cairo, 2.5 with it.
    for (auto [width, height] : { std::pair { 1920, 1200 }, std::pair { 800, 720 }, std::pair { 1000, 750 } }) {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        std::mt19937 random { uint32_t(width) };
        for (auto& byte : pixels)
            byte = uint8_t(random());
        auto frame = kit::Image::copy(width, height, width * 4, kit::PixelFormat::BGRX, pixels.data());
        auto context = kit::BitmapContext::create(400, 300, 400 * 4, kit::PixelFormat::BGRX);
        context->drawImage(*frame->crop(centredCrop4x3(width, height)), { 0, 0, 400, 300 });
        auto drawn = context->makeImage();
        auto fitted = fitFrame(frame, 400, 300);
        ASSERT_TRUE(fitted);
        ASSERT_EQ(fitted->bytesPerRow(), drawn->bytesPerRow());
        EXPECT_EQ(std::memcmp(fitted->data(), drawn->data(), drawn->byteLength()), 0) << width << " x " << height;
    }
}

TEST_F(PlatformTest, OpensTheSourceTheSpecNamesOrSaysWhyNot)
{
    using Kind = CameraSourceSpec::Kind;
    TempDirectory folder;
    std::ofstream(folder / "one.png") << "contents are read later";
    struct Case {
        CameraSourceSpec spec;
        const char* expected; // the description, or a part of the error
        bool ok;
    };
    const Case cases[] = {
        { { Kind::Synthetic, {} }, "synthetic camera", true },
        { { Kind::Folder, folder.path().string() }, "camera folder ", true },
        { { Kind::Folder, (folder / "none").string() }, "/none: not a folder", false },
        { { Kind::V4L2, (folder / "video5").string() }, "/video5: cannot open", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto source = openCameraSource(c.spec);
        ASSERT_EQ(source.ok(), c.ok);
        if (c.ok) {
            EXPECT_TRUE((*source)->description().starts_with(c.expected)) << (*source)->description();
            continue;
        }
        EXPECT_NE(source.error().find(c.expected), std::string::npos) << source.error();
    }
}

namespace {

// Sets an environment variable (or removes it, for null) while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : name_(name)
    {
        if (const char* saved = std::getenv(name))
            previous_ = saved;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

}

TEST_F(PlatformTest, TheAutomaticChoiceTakesNoCameraWhenThePortalRefusesAccess)
{
    if (!PrivateSessionBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    // No PipeWire daemon to fall back to: the portal is the only way PipeWire is reached.
    TempDirectory runtime;
    ScopedVariable runtimeDirectory("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedVariable pipeWireRuntime("PIPEWIRE_RUNTIME_DIR", nullptr);
    ScopedVariable pipeWireRemote("PIPEWIRE_REMOTE", nullptr);
    PrivateSessionBus bus;
    struct Case {
        uint32_t response; // 0 granted, 1 refused, 2 ended otherwise
        bool camera; // whether the automatic choice gives one
        const char* expected; // a part of the error, when there is no camera
    };
    const Case cases[] = {
        { 1, false, "camera access was refused in the camera portal" },
        { 2, false, "the camera portal ended the request" },
        // Granted, but no PipeWire remote: the webcams and the synthetic camera remain.
        { 0, true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        StandInCameraPortal portal(bus.address(), c.response);
        ASSERT_TRUE(portal.owned());
        auto source = openCameraSource({ CameraSourceSpec::Kind::Automatic, {} });
        EXPECT_EQ(portal.accessRequests(), 1);
        ASSERT_EQ(source.ok(), c.camera) << (source.ok() ? (*source)->description() : source.error());
        if (c.camera) {
            EXPECT_FALSE((*source)->description().starts_with("PipeWire")) << (*source)->description();
            continue;
        }
        EXPECT_NE(source.error().find(c.expected), std::string::npos) << source.error();
    }
}

// --list-cameras says why a PipeWire camera cannot be used, from what its formats were.
TEST(PipeWireCameraList, SaysWhyACameraCannotBeUsed)
{
    struct Case {
        const char* what;
        std::vector<std::string> formats;
        bool asked, readable, bayer;
        const char* said; // the line under the formats, or empty
    };
    const Case cases[] = {
        { "readable", { "YUY2 640x480" }, true, true, false, "" },
        { "not asked", {}, false, true, false, "  formats not given\n" },
        { "a sensor through libcamera: nothing offered", {}, true, false, false,
            "  not usable: it offers no format (as a camera whose sensor gives only raw Bayer data" },
        { "a V4L2 sensor: Bayer only", { "Bayer (raw sensor data) 640x480" }, true, false, true,
            "  not usable: it offers only raw sensor data (Bayer), which PipeWire 0.3 does not hand on to programs\n" },
        { "another format", { "NV16 640x480" }, true, false, false, "  not usable: no format the camera can read\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipeWireCameraList list;
        list.connected = true;
        list.via = "the PipeWire daemon";
        PipeWireCameraInfo camera;
        camera.id = 42;
        camera.name = "sensor";
        camera.description = "Sensor";
        camera.formats = c.formats;
        camera.formatsAsked = c.asked;
        camera.readable = c.readable;
        camera.offersBayer = c.bayer;
        list.cameras.push_back(camera);
        const std::string text = pipeWireCameraListText(list);
        EXPECT_EQ(text.find("pipewire:sensor (node 42, sensor): Sensor — through the PipeWire daemon\n"), 0u) << text;
        EXPECT_EQ(pipeWireUnreadableReason(camera).empty(), c.readable || !c.asked);
        if (*c.said)
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("  "), text.find("    ")) << text; // only the format lines are indented
    }
}
