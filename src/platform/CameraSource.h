#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <functional>
#include <memory>
#include <string>

namespace lumivane {

struct CameraSourceSpec;

// A producer of live frames for the camera controller, which owns it. Lives on the main
// thread: start() and stop() are called there and both handlers run there (a source with a
// thread of its own posts to the main run loop). Frames may have any size; currentFrame()
// hands them out centre-cropped to 4:3 at the size asked.
class CameraSource {
public:
    using FrameHandler = std::function<void()>;
    using FailureHandler = std::function<void(const std::string& message)>;

    virtual ~CameraSource() = default;

    // What the source is, for messages: "synthetic camera", "folder /x", "/dev/video0".
    virtual std::string description() const = 0;

    // Begins delivery: `onFrame` runs for every new frame, never inside start() itself, so
    // there is no frame yet when start() returns. `onFailure` runs at most once, when the
    // source stops delivering for good (device gone, read error, stall), with a message
    // that names the device and what failed; no frame follows it. An error here says why
    // delivery could not begin at all.
    virtual kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) = 0;
    // Stops delivery; neither handler runs afterwards. Safe to call twice.
    virtual void stop() = 0;

    virtual bool hasFrame() const = 0;
    // The current frame, centre-cropped to 4:3 and scaled to width × height (opaque BGRX);
    // null before the first frame.
    virtual kit::ImageRef currentFrame(int width, int height) = 0;
};

// The largest centred 4:3 rectangle inside width × height (pixels, origin top left).
kit::Rect centredCrop4x3(int width, int height);

// The image centre-cropped to 4:3 and scaled to width × height; the image itself when it
// already has that size. Null when the image is empty or the context cannot be made.
kit::ImageRef fitFrame(const kit::ImageRef&, int width, int height);

// Opens the source the camera description names. Automatic takes the first usable webcam and falls back
// to the synthetic scene (logging why). Errors name the device or folder and what failed.
kit::Result<std::unique_ptr<CameraSource>> openCameraSource(const CameraSourceSpec&);

}
