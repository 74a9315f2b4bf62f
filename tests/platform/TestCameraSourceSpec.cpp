#include "platform/CameraSourceSpec.h"

#include <gtest/gtest.h>

using namespace lumivane;
using Kind = CameraSourceSpec::Kind;

TEST(CameraSourceSpec, ParsesEachFormAndRejectsTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        Kind kind;
        const char* path;
    };
    const Case cases[] = {
        { "", true, Kind::Automatic, "" },
        { "synthetic", true, Kind::Synthetic, "" },
        { "folder:/home/me/photos", true, Kind::Folder, "/home/me/photos" },
        { "folder:relative dir:with colon", true, Kind::Folder, "relative dir:with colon" },
        { "v4l2", true, Kind::V4L2, "" },
        { "v4l2:/dev/video2", true, Kind::V4L2, "/dev/video2" },
        { "pipewire", true, Kind::PipeWire, "" },
        { "pipewire:42", true, Kind::PipeWire, "42" },
        { "pipewire:libcamera_device.back", true, Kind::PipeWire, "libcamera_device.back" },
        { "pipewire:", false, {}, "" },
        { "folder:", false, {}, "" },
        { "v4l2:", false, {}, "" },
        { "Synthetic", false, {}, "" },
        { "webcam", false, {}, "" },
        { "folder/x", false, {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto spec = parseCameraSpec(c.text);
        ASSERT_EQ(spec.ok(), c.ok);
        if (!c.ok) {
            EXPECT_NE(spec.error().find(c.text), std::string::npos) << "the error quotes what was given";
            continue;
        }
        EXPECT_EQ(spec->kind, c.kind);
        EXPECT_EQ(spec->path, c.path);
    }
}
