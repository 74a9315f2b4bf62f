#pragma once

#include "kit/foundation/Forward.h"
#include "kit/foundation/Object.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Time.h"
#include "kit/graphics/Image.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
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
    // "Orientation" (1) and "Source" (the camera's description).
    virtual void cameraControllerTookPicture(CameraController&, kit::ImageRef picture, kit::ImageRef preview,
        const std::vector<uint8_t>& jpegData, const nlohmann::json& imageProperties) = 0;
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
// Capture: a request takes the frame current when the loop next turns. A request made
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
    static std::shared_ptr<CameraController> sharedInstance();
    // Tests: stops and forgets the controller and the configuration.
    static void resetSharedInstance();

    // Where camera messages for the person go (the default: standard error and the debug
    // log). Messages name the device and what failed.
    using MessageHandler = std::function<void(const std::string&)>;
    static void setMessageHandler(MessageHandler);

    ~CameraController() override;
    // "PLCameraController" on the reference platform, "CameraController" on the older one.
    std::string_view className() const override;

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
    // captureFrameWait (a slide show of a folder) gives its current frame.
    static constexpr kit::Seconds captureFrameWait { 0.1 };
    void capturePhoto(int);
    void capturePhoto();

    bool isReady() const { return ready_; }
    // Whether the camera stopped delivering for good.
    bool hasFailed() const { return failed_; }

    // The latest live frame at preview size (400 × 300), for the preview view; null before
    // the first frame and after the camera is lost.
    const kit::ImageRef& previewFrame() const { return previewFrame_; }
    uint64_t frameCount() const { return frameCount_; }
    std::string sourceDescription() const;

private:
    explicit CameraController(std::unique_ptr<CameraSource>);
    void frameArrived();
    void sourceFailed(const std::string& message);
    void requestCapture();
    void deliverCapture();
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
    int capturesInFlight_ { 0 }; // requested, not yet delivered or failed
    int capturesWaitingForFrame_ { 0 }; // of those, the ones whose frame has not come yet
    std::shared_ptr<kit::Timer> captureWaitTimer_;
    kit::ImageRef previewFrame_;
    uint64_t frameCount_ { 0 };
};

}
