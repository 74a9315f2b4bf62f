#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/graphics/Image.h"
#include "processing/PhotoRenderer.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace lumivane {

class CaptureSequencer;
class ImageRenderer;
class PictureIntakeHost;

// The camera's picture callback: each picture the camera delivers becomes a quick-view
// thumbnail and a processing record that freezes the options in force when it arrived
// (the zoom in force when it was requested), is numbered, and takes the capture sequence
// one step on (reference platform; the older one continues on the camera's ready state).
//
// Owned by the application delegate beside the sequencer; the host, the sequencer and the
// renderer (the main thread's own, for the quick-view picture) are not owned and must
// outlive it. Main thread only.
class PictureIntake {
public:
    PictureIntake(PictureIntakeHost&, CaptureSequencer&, ImageRenderer&);

    // The camera controller's tookPicture callback; the JPEG data is not used. `shot` (from
    // the image properties) goes with the record into the image file's metadata, with this
    // program's name and version as its software.
    void cameraControllerTookPicture(const kit::ImageRef& picture, const kit::ImageRef& preview, ShotInfo shot = {});
    // The request time, make and model among the camera's image properties.
    static ShotInfo shotInfo(const nlohmann::json& imageProperties);
    // "Lumivane 3.0"; "Lumivane 2.2" on the older platform.
    static std::string softwareName();
    // Adds a thumbnail of the image, carrying the picture's number, to the quick view, and
    // slides the options bar away when the quick view is on.
    void animatedPreview(const kit::ImageRef& image, int index);

    // The frame of the thumbnail view for an image: at the origin, 16 points larger than
    // the image each way.
    static kit::Rect previewViewFrame(const kit::Image&);

private:
    PictureIntakeHost& host;
    CaptureSequencer& sequencer;
    ImageRenderer& renderer;
};

}
