#pragma once

#include "kit/foundation/Forward.h"
#include "kit/foundation/Object.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Time.h"
#include "kit/graphics/Image.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivane {

class CameraController;
class CameraSource;
struct CameraSourceSpec;

// What the camera controller tells its delegate, always on the main thread.
class CameraControllerDelegate {
public:
    virtual ~CameraControllerDelegate() = default;
    // A picture was taken: the full picture (1600 × 1200) and the preview (400 × 300), both
    // opaque BGRX of the same frame. The JPEG data is empty: the application encodes its
    // own files from the picture. The properties give "PixelWidth", "PixelHeight",
    // "Orientation" (1), "Source" (the camera's description), "Make" and "Model" (the camera
    // as metadata names it) and "RequestTime" (when the picture was asked for: wall-clock
    // microseconds since the Unix epoch).
    virtual void cameraControllerTookPicture(CameraController&, kit::ImageRef picture, kit::ImageRef preview,
        const std::vector<uint8_t>& jpegData, const nlohmann::json& imageProperties)
        = 0;
    // isReady() changed (see CameraController for when).
    virtual void cameraControllerReadyStateChanged(CameraController&) = 0;
    // A requested picture cannot be taken (no live picture yet, the camera gone): no
    // picture follows for that request, so a waiting capture sequence ends here.
    virtual void cameraControllerFailedToCapture(CameraController&) { }
};

// The camera controller: the one per process, over the camera source chosen by
// configure() (from --camera) before sharedInstance() is first asked. Lives on the main
// thread; every delegate callback is made from the main run loop, never from inside the
// call that caused it.
//
// Capture: a request takes the frame current when the loop next turns. The picture is made
// from it (drawn or scaled to full size) on a thread of the controller's own, so the main
// thread never waits for it; on a manual clock (virtual time) the loop waits for it before
// time moves on, so a scripted run sees it at the same moment on any machine. A request made
// before the first frame has no picture. The request sent in the same turn as
// startPreview (the launch request) is then dropped without a word, since nothing waits
// for it; any other such request, and every request once the camera is gone, is answered
// with cameraControllerFailedToCapture.
//
// Ready state: isReady() is true while there is a live picture and no picture is being
// taken. On the reference platform the delegate hears of it when the first frame arrives
// and when the camera is lost. On the older platform it hears after each picture instead:
// not ready when the capture starts, ready once the picture has been delivered (with
// several requests under way, once the last is out), and not ready when the camera is lost.
class CameraController final : public kit::Object {
public:
    static constexpr int pictureWidth = 1600;
    static constexpr int pictureHeight = 1200;
    static constexpr int previewWidth = 400;
    static constexpr int previewHeight = 300;
    // Posted with the controller as object whenever previewFrame() changes.
    static constexpr const char* previewFrameDidChangeNotification = "LumivanePreviewFrameDidChange";

    // Opens the source the camera description names for the controller to come. A source that cannot be
    // opened is reported once through the message handler (naming the device and what
    // failed) and leaves no controller: isAvailable() is false and sharedInstance() null.
    // Call before sharedInstance(); afterwards it changes nothing and says so.
    static kit::Result<void> configure(const CameraSourceSpec&);
    // The same with a ready-made source (tests).
    static void configure(std::unique_ptr<CameraSource>);
    // Whether a controller can be had: configure() succeeded, or was never called (the
    // synthetic camera is then used).
    static bool isAvailable();
    // Whether there is none because the camera portal refused access (the person or the
    // desktop's policy said no), not for want of a camera.
    static bool wasAccessRefused();
    static std::shared_ptr<CameraController> sharedInstance();
    // At the program's end: stops the shared controller's camera (its threads, which post to
    // the main run loop, and any watch for its return) while that loop still exists.
    static void stopSharedCamera();
    // Tests: stops and forgets the controller and the configuration.
    static void resetSharedInstance();

    // Where camera messages for the person go (the default: standard error and the debug
    // log). Messages name the device and what failed.
    using MessageHandler = std::function<void(const std::string&)>;
    static void setMessageHandler(MessageHandler);

    ~CameraController() override;
    // "PLCameraController" on the reference platform, "CameraController" on the older one.
    std::string_view className() const override;
    // Made by name as the shared instance; registered under the platform's name
    // (CameraClasses.h).
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Not retained.
    void setDelegate(CameraControllerDelegate* delegate) { delegate_ = delegate; }
    CameraControllerDelegate* delegate() const { return delegate_; }

    // Starts the live picture; later calls do nothing. A source that cannot start is
    // reported and treated as lost.
    void startPreview();
    bool isPreviewing() const { return previewing_; }

    // Asks for a picture. The reference platform passes 0, which means nothing here; the
    // older platform's request has no argument. Both behave alike. The picture is the first
    // frame the camera delivers after the request, as a fresh exposure is, so that the
    // pictures of a burst show three moments; a camera that has not delivered one within
    // captureFrameWait gives its current frame, and a source whose current frame is as good
    // as the next (CameraSource::currentFrameIsFresh: a folder's photo) gives it at once.
    static constexpr kit::Seconds captureFrameWait { 0.1 };
    void capturePhoto(int);
    void capturePhoto();

    // Pictures requested and not yet delivered (nor answered with a failure).
    int pendingCaptureCount() const { return capturesInFlight_; }
    // Delivers every pending picture now, from the current frame, before this returns (the
    // delegate hears of each as usual, or of the failure when the camera is gone): an
    // orderly termination takes the pictures whose shutter has sounded.
    void deliverPendingCaptures();

    // Switches to the next of the cameras found (availableCameras(), in a ring): the live
    // picture follows and the next picture is taken from it; Make and Model follow its
    // name. With no other camera it stays on this one and logs why. Pictures already
    // requested are made from the frames they were asked with, or the new camera's first.
    void switchToNextCamera();
    // The same with a ready-made source (tests).
    void switchToSource(std::unique_ptr<CameraSource>);

    bool isReady() const { return ready_; }
    // Whether the camera stopped delivering: until it returns (it is watched for, and used
    // again when it does) the view shows that there is no camera.
    bool hasFailed() const { return failed_; }
    // Whether there is a camera to take a picture with: the preview has been started and
    // the camera has not been lost. A press made while this is false would never hear back.
    bool hasCamera() const { return previewing_ && !failed_; }
    // Whether the camera is delivering: it has a camera and a frame has come from it.
    bool hasLivePicture() const { return hasCamera() && !awaitingFrame_; }
    // Whether a picture asked for now would be taken: there is a camera and it has a frame
    // (a request before the first frame, as just after a switch, has no picture).
    bool canTakePicture() const;

    // The latest live frame at preview size (400 × 300); null before the first frame and
    // after the camera is lost.
    const kit::ImageRef& previewFrame() const { return liveFrame(previewWidth, previewHeight); }
    // The latest live frame at width × height pixels (4:3, centre-cropped from the camera's),
    // made from the camera's frame when first asked for: the preview view asks at its pixel
    // size on screen, so the live picture is as sharp as the camera and the window allow.
    // The same frame at the same size again costs nothing. Null before the first frame and
    // after the camera is lost.
    const kit::ImageRef& liveFrame(int width, int height) const;
    uint64_t frameCount() const { return frameCount_; }
    // How many live frames liveFrame() had the camera make (at any size): frames nobody
    // looks at are never made.
    uint64_t liveFramesMade() const { return liveFramesMade_; }
    std::string sourceDescription() const;

private:
    explicit CameraController(std::unique_ptr<CameraSource>);
    void frameArrived();
    void sourceFailed(const std::string& message);
    void watchForReturn();
    void cameraReturned();
    // Starts the source; a failure to start is treated as the camera lost.
    void startSource();
    void requestCapture();
    // Has the picture of the next capture in flight made from the current frame, off the
    // main thread; deliverMadePictures hands it to the delegate.
    void deliverCapture();
    void deliverMadePictures();
    // Answers the newest capture in flight with a failure, the camera being gone; it takes
    // its request's time with it.
    void failLostCapture();
    // Tells the delegate of one picture made (or of the failure when either image is null).
    void finishCapture(kit::ImageRef picture, kit::ImageRef preview);
    // Hands the captures waiting for a frame to deliverCapture, at the loop's next turn.
    void deliverWaitingCaptures();
    // Now: from inside a run-loop callback; Later: at the loop's next turn.
    enum class Report { Never, Now, Later };
    void setReady(bool ready, Report);
    // Runs `work` on the controller at the loop's next turn, if it still exists.
    void later(std::function<void(CameraController&)> work);

    std::unique_ptr<CameraSource> source_;
    CameraControllerDelegate* delegate_ { nullptr };
    bool previewing_ { false };
    bool inLaunchTurn_ { false };
    bool ready_ { false };
    bool failed_ { false };
    bool awaitingFrame_ { true }; // no frame yet from this source (or since its return)
    std::shared_ptr<kit::Timer> retryTimer_; // a camera back but not started: tried again
    int capturesInFlight_ { 0 }; // requested, not yet delivered or failed
    std::deque<std::chrono::system_clock::time_point> requestTimes_; // of those, oldest first
    int capturesWaitingForFrame_ { 0 }; // of those, the ones whose frame has not come yet
    uint64_t deliveryGeneration_ { 0 }; // deliveries posted in an earlier generation are void
    std::shared_ptr<kit::Timer> captureWaitTimer_;
    // Makes pictures from frame jobs on a thread of its own, in order.
    class PictureMaker;
    std::shared_ptr<PictureMaker> pictureMaker_;
    int capturesBeingMade_ { 0 }; // of those in flight, the ones handed to the picture maker
    // The current frame at the preview's size and at one other size (the screen's), made on
    // demand for the frame numbered `frame`.
    struct SizedFrame {
        uint64_t frame { 0 };
        int width { 0 };
        int height { 0 };
        kit::ImageRef image;
    };
    mutable SizedFrame previewSized_;
    mutable SizedFrame screenSized_;
    uint64_t frameCount_ { 0 };
    mutable uint64_t liveFramesMade_ { 0 };
};

}
