#pragma once

#include "kit/foundation/Result.h"

#include <string>
#include <string_view>

namespace lumivane {

// Where the camera's pictures come from, as the command line's --camera names it.
struct CameraSourceSpec {
    enum class Kind {
        Automatic, // PipeWire's first camera, else the first usable webcam, else the synthetic scene
        Synthetic, // a moving test scene drawn in code
        Folder, // the pictures of a folder, in turn
        V4L2, // a webcam; an empty path means the first usable one
        PipeWire, // a PipeWire camera node; an empty path means the first one
    };
    Kind kind { Kind::Automatic };
    std::string path; // Folder: the folder; V4L2: the device, or empty; PipeWire: the node's id or name, or empty
    friend bool operator==(const CameraSourceSpec&, const CameraSourceSpec&) = default;
};

// "synthetic", "folder:DIR", "v4l2", "v4l2:/dev/videoN", "pipewire" or "pipewire:NODE"; anything else is an error that
// says what is accepted. An empty text is the automatic choice.
kit::Result<CameraSourceSpec> parseCameraSpec(std::string_view);

}
