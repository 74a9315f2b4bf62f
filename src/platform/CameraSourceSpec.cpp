#include "platform/CameraSourceSpec.h"

namespace lumivane {

kit::Result<CameraSourceSpec> parseCameraSpec(std::string_view text)
{
    using Kind = CameraSourceSpec::Kind;
    if (text.empty())
        return CameraSourceSpec {};
    if (text == "synthetic")
        return CameraSourceSpec { Kind::Synthetic, {} };
    if (text == "v4l2")
        return CameraSourceSpec { Kind::V4L2, {} };
    if (text == "pipewire")
        return CameraSourceSpec { Kind::PipeWire, {} };
    if (text.starts_with("pipewire:") && text.size() > 9)
        return CameraSourceSpec { Kind::PipeWire, std::string(text.substr(9)) };
    if (text.starts_with("folder:") && text.size() > 7)
        return CameraSourceSpec { Kind::Folder, std::string(text.substr(7)) };
    if (text.starts_with("v4l2:") && text.size() > 5)
        return CameraSourceSpec { Kind::V4L2, std::string(text.substr(5)) };
    return kit::makeError(
        "camera: expected synthetic, folder:DIR, v4l2, v4l2:/dev/videoN, pipewire or pipewire:NODE, not '"
        + std::string(text) + "'");
}

}
