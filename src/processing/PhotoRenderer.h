#pragma once

#include "kit/graphics/Image.h"

#include <string>

namespace lumivane {

// What the processing thread needs from the renderer: write one shot's thumbnail file and
// its image file. Called on the processing thread only, thumbnail first. `colorMode` is
// 0 to 6, `sizeFactor` 1 large, 2 medium, anything else small, `orientation` the device
// orientation to record (1 portrait when auto-rotation is off). A failed write is reported
// by the renderer and counts as handled.
class PhotoRenderer {
public:
    virtual ~PhotoRenderer() = default;
    virtual void makeThumbnail(const kit::Image& preview, const std::string& path, float zoom, int colorMode,
        int orientation) = 0;
    virtual void makeImage(const kit::Image& picture, const std::string& path, int sizeFactor, float zoom,
        int colorMode, int orientation) = 0;
};

}
