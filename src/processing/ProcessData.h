#pragma once

#include "kit/foundation/Object.h"
#include "kit/graphics/Image.h"
#include "processing/PhotoRenderer.h"

namespace lumivane {

// One captured picture and the option values in force when it was taken. Made on the main
// thread by the picture callback, handed to the processing thread through the save queue
// and never changed afterwards; the images are immutable, so both threads may read it.
class ProcessData final : public kit::Object {
public:
    ProcessData(kit::ImageRef preview, kit::ImageRef picture, int imageNumber, int color, int size, int orientation,
        int autoRotation, float zoom, ShotInfo shot = {});

    std::string_view className() const override { return "ProcessData"; }

    const kit::ImageRef& getPreview() const { return prev; }
    const kit::ImageRef& getPicture() const { return pict; }
    int getImageNumber() const { return imgIndex; }
    int getColor() const { return color; }
    int getSize() const { return size; }
    int getOrientation() const { return orientation; }
    int getAutoRotation() const { return autoRotation; }
    float getZoom() const { return zoom; }
    const ShotInfo& getShot() const { return shot; }

private:
    kit::ImageRef prev; // the camera's preview: source of the thumbnail file
    kit::ImageRef pict; // the full picture: source of the image file
    int imgIndex; // names the shot's files
    int color; // colour mode 0 to 6
    int size; // 1 large, 2 medium, anything else small
    int orientation; // device orientation when the shot was taken
    int autoRotation; // non-zero: the files follow `orientation`; 0: portrait
    float zoom; // 1.0 is no zoom
    ShotInfo shot; // when and with what it was taken
};

}
