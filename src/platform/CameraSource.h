#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // The camera as a picture's metadata names it (EXIF Make and Model): by default
    // "Lumivane" and the description.
    virtual std::string makeName() const { return "Lumivane"; }
    virtual std::string modelName() const { return description(); }
    // The camera as --camera names it ("pipewire:NODE", "v4l2:/dev/video0", "synthetic"):
    // which camera this is, when cameras are switched. By default the description.
    virtual std::string identity() const { return description(); }

    // Begins delivery: `onFrame` runs for every new frame, never inside start() itself, so
    // there is no frame yet when start() returns. `onFailure` runs at most once, when the
    // source stops delivering for good (device gone, read error, stall), with a message
    // that names the device and what failed; no frame follows it. An error here says why
    // delivery could not begin at all.
    virtual kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) = 0;
    // Stops delivery; neither handler runs afterwards. Safe to call twice.
    virtual void stop() = 0;
    // After a failure: `returned` runs once on the main thread when the camera is back, after
    // which start() may be called again. stop() ends the watch. The default never calls it:
    // a source that cannot fail has nothing to watch.
    virtual void watchForReturn(std::function<void()> returned) { (void)returned; }

    virtual bool hasFrame() const = 0;
    // Whether the current frame is as good as the next: true for a source whose picture
    // does not change from frame to frame (a folder's photos), so that a picture asked for
    // is taken from the current frame at once rather than after waiting for a new one. By
    // default false: a camera's next frame is an exposure made after the request.
    virtual bool currentFrameIsFresh() const { return false; }
    // The current frame, centre-cropped to 4:3 and scaled to width × height (opaque BGRX);
    // null before the first frame.
    virtual kit::ImageRef currentFrame(int width, int height) = 0;

    // The current frame as currentFrame() gives it, made by a job that may run on any
    // thread: it holds the immutable state it needs, so it makes the frame current when it
    // was asked for even if newer ones arrive meanwhile. Costly work (drawing, scaling)
    // belongs in the job, off the main thread. The job gives null where currentFrame() would.
    // The default makes the frame at once, on the calling thread.
    using FrameJob = std::function<kit::ImageRef()>;
    virtual FrameJob frameJob(int width, int height);
};

// The largest centred 4:3 rectangle inside width × height (pixels, origin top left).
kit::Rect centredCrop4x3(int width, int height);

// The image centre-cropped to 4:3 and scaled to width × height; the image itself when it
// already has that size. Null when the image is empty or the context cannot be made.
kit::ImageRef fitFrame(const kit::ImageRef&, int width, int height);

// Opens the source the camera description names. Automatic takes PipeWire's first camera
// (through the desktop's camera portal when there is one), else the first usable webcam,
// else the synthetic scene, logging which and why; when the person refuses camera access in
// the portal, it opens none and says so. Errors name the device or folder and what failed.
// `accessRefused`, when given, is set when the error is the camera portal's refusal.
kit::Result<std::unique_ptr<CameraSource>> openCameraSource(const CameraSourceSpec&, bool* accessRefused = nullptr);

// The cameras a person can switch between, in order: PipeWire's, then the webcams that
// open (each as its --camera text). Empty when there is none.
std::vector<std::string> availableCameras();

}
