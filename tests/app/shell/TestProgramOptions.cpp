#include "app/shell/ProgramOptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

kit::Result<ProgramOptions> parse(std::vector<std::string_view> arguments)
{
    return parseProgramOptions(arguments);
}

struct GoodCase {
    std::vector<std::string_view> arguments;
    std::function<bool(const ProgramOptions&)> holds;
    const char* what;
};

TEST(ProgramOptions, AcceptsEveryDocumentedOption)
{
    using A = ProgramOptions::Action;
    using K = CameraChoice::Kind;
    const std::vector<GoodCase> cases {
        { {},
            [](auto& o) {
                return o.action == A::Run && !o.headless && !o.scriptPath && o.locationEnabled
                    && o.camera.kind == K::Automatic && o.orientation == 3;
            },
            "defaults" },
        { { "--headless" }, [](auto& o) { return o.headless; }, "headless" },
        { { "--script", "-" }, [](auto& o) { return o.scriptPath == "-"; }, "script from stdin" },
        { { "--script=run.lvs", "--realtime" }, [](auto& o) { return o.scriptPath == "run.lvs" && o.realtime; },
            "inline value" },
        { { "--camera", "synthetic" },
            [](auto& o) {
                return o.camera == CameraChoice { K::Synthetic, "" };
            },
            "synthetic" },
        { { "--camera", "folder:/tmp/pics" },
            [](auto& o) {
                return o.camera == CameraChoice { K::Folder, "/tmp/pics" };
            },
            "folder" },
        { { "--camera", "v4l2" },
            [](auto& o) {
                return o.camera == CameraChoice { K::V4L2, "" };
            },
            "first v4l2" },
        { { "--camera", "v4l2:/dev/video2" },
            [](auto& o) {
                return o.camera == CameraChoice { K::V4L2, "/dev/video2" };
            },
            "v4l2 device" },
        { { "--camera", "pipewire" },
            [](auto& o) {
                return o.camera == CameraChoice { K::PipeWire, "" };
            },
            "first PipeWire camera" },
        { { "--camera", "pipewire:libcamera_device.front" },
            [](auto& o) {
                return o.camera == CameraChoice { K::PipeWire, "libcamera_device.front" };
            },
            "PipeWire node" },
        { { "--list-cameras" }, [](auto& o) { return o.action == A::ListCameras; }, "list cameras" },
        { { "--media", "/m", "--settings", "/s", "--log", "-" },
            [](auto& o) { return o.mediaPath == "/m" && o.settingsPath == "/s" && o.logPath == "-"; }, "paths" },
        // The location service's parser checks the text when the program starts.
        { { "--location", "35.5,-139.25" },
            [](auto& o) { return o.locationSpec == "35.5,-139.25" && o.locationEnabled; }, "location kept as given" },
        { { "--no-location" }, [](auto& o) { return !o.locationEnabled && !o.locationSpec; }, "no location" },
        { { "--language", "zh-Hans" }, [](auto& o) { return o.language == "zh-Hans"; }, "language with script" },
        { { "--language=ja" }, [](auto& o) { return o.language == "ja"; }, "language" },
        { { "--scale", "2" }, [](auto& o) { return o.scale == 2; }, "scale" },
        { { "--scale", "1", "--scale", "3" }, [](auto& o) { return o.scale == 3; }, "the last repeat wins" },
        { { "--orientation", "1" }, [](auto& o) { return o.orientation == 1; }, "orientation" },
        { { "--headless", "--help", "--version" }, [](auto& o) { return o.action == A::Help; }, "help wins" },
        { { "-h" }, [](auto& o) { return o.action == A::Help; }, "short help" },
        { { "--list-cameras", "--version" }, [](auto& o) { return o.action == A::Version; }, "version over list" },
    };
    for (const auto& c : cases) {
        auto options = parse(c.arguments);
        ASSERT_TRUE(options.ok()) << c.what << ": " << options.error();
        EXPECT_TRUE(c.holds(*options)) << c.what;
    }
}

TEST(ProgramOptions, RejectsBadOptionsWithAMessageNamingThem)
{
    const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> cases {
        { { "--bogus" }, "unknown option '--bogus'" },
        { { "--bogus=1" }, "unknown option '--bogus'" },
        { { "-x" }, "unknown option '-x'" },
        { { "stray" }, "unexpected argument 'stray'" },
        { { "--script" }, "--script needs a value" },
        { { "--log=" }, "--log needs a value" },
        { { "--headless=yes" }, "--headless takes no value" },
        { { "--camera", "webcam" }, "--camera:" },
        { { "--camera", "folder:" }, "--camera:" },
        { { "--location" }, "--location needs a value" },
        { { "--location", "1,2", "--no-location" }, "contradict" },
        { { "--language", "../../etc" }, "--language:" },
        { { "--language", "e" }, "--language:" },
        { { "--language", "en-" }, "--language:" },
        { { "--scale", "0" }, "--scale:" },
        { { "--scale", "9" }, "--scale:" },
        { { "--scale", "2x" }, "--scale:" },
        { { "--scale", "-1" }, "--scale:" },
        { { "--orientation", "7" }, "--orientation:" },
        { { "--orientation", "up" }, "--orientation:" },
    };
    for (const auto& [arguments, fragment] : cases) {
        auto options = parse(arguments);
        ASSERT_FALSE(options.ok()) << fragment;
        EXPECT_NE(options.error().find(fragment), std::string::npos) << options.error();
        EXPECT_EQ(options.error().find('\n'), std::string::npos) << "one line: " << options.error();
    }
}

TEST(ProgramOptions, HelpDocumentsEveryOption)
{
    std::string help = programHelpText("lumivane");
    for (const char* option :
        { "--headless", "--script", "--realtime", "--camera", "--list-cameras", "--media", "--settings", "--location",
            "--no-location", "--language", "--log", "--scale", "--orientation", "--version", "--help" })
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(ProgramOptions, VersionDependsOnThePlatformBuild)
{
    EXPECT_EQ(programVersionText(false), "lumivane 3.0");
    EXPECT_EQ(programVersionText(true), "lumivane2 2.2");
}

}
