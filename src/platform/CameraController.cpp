#include "platform/CameraController.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "platform/CameraSource.h"
#include "platform/CameraSourceSpec.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/PlatformGeneration.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace lumivane {

namespace {

// The process's camera: configured once, then made on first request. Main thread only.
struct SharedCamera {
    bool configured { false };
    bool available { true };
    std::unique_ptr<CameraSource> source;
    std::shared_ptr<CameraController> instance;
    CameraController::MessageHandler messageHandler;
};

SharedCamera& shared()
{
    static SharedCamera* camera = new SharedCamera; // never destroyed: used until exit
    return *camera;
}

void report(const std::string& message)
{
    kit::log(message);
    if (shared().messageHandler) {
        shared().messageHandler(message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
}

}

kit::Result<void> CameraController::configure(const CameraSourceSpec& spec)
{
    SharedCamera& camera = shared();
    if (camera.instance) {
        kit::log("camera: configure() after the controller was made changes nothing");
        return kit::makeError("the camera controller already exists");
    }
    auto source = openCameraSource(spec);
    camera.configured = true;
    if (!source) {
        camera.available = false;
        camera.source.reset();
        report(source.error() + "; running without a camera");
        return kit::makeError(source.error());
    }
    camera.available = true;
    camera.source = source.releaseValue();
    kit::log("camera: using the " + camera.source->description());
    return {};
}

void CameraController::configure(std::unique_ptr<CameraSource> source)
{
    SharedCamera& camera = shared();
    if (camera.instance) {
        kit::log("camera: configure() after the controller was made changes nothing");
        return;
    }
    camera.configured = true;
    camera.available = source != nullptr;
    camera.source = std::move(source);
}

bool CameraController::isAvailable()
{
    return shared().available;
}

std::shared_ptr<CameraController> CameraController::sharedInstance()
{
    SharedCamera& camera = shared();
    if (camera.instance)
        return camera.instance;
    if (!camera.available)
        return nullptr;
    if (!camera.source)
        camera.source = std::make_unique<CameraSourceSynthetic>();
    camera.instance = std::shared_ptr<CameraController>(new CameraController(std::move(camera.source)));
    return camera.instance;
}

void CameraController::resetSharedInstance()
{
    SharedCamera& camera = shared();
    camera.instance.reset();
    camera.source.reset();
    camera.configured = false;
    camera.available = true;
}

void CameraController::setMessageHandler(MessageHandler handler)
{
    shared().messageHandler = std::move(handler);
}

CameraController::CameraController(std::unique_ptr<CameraSource> source)
    : source_(std::move(source))
{
}

CameraController::~CameraController()
{
    source_->stop();
}

std::string_view CameraController::className() const
{
    return isOlderPlatform() ? "CameraController" : "PLCameraController";
}

std::string CameraController::sourceDescription() const
{
    return source_->description();
}

void CameraController::later(std::function<void(CameraController&)> work)
{
    kit::RunLoop::main().post([weak = std::weak_ptr<Object>(weak_from_this()), work = std::move(work)] {
        if (auto self = weak.lock())
            work(static_cast<CameraController&>(*self));
    });
}

void CameraController::startPreview()
{
    if (previewing_ || failed_)
        return;
    previewing_ = true;
    inLaunchTurn_ = true;
    later([](CameraController& self) { self.inLaunchTurn_ = false; });
    auto started = source_->start([this] { frameArrived(); }, [this](const std::string& message) { sourceFailed(message); });
    if (!started)
        sourceFailed(started.error());
}

void CameraController::frameArrived()
{
    previewFrame_ = source_->currentFrame(previewWidth, previewHeight);
    ++frameCount_;
    if (frameCount_ == 1)
        setReady(true, isOlderPlatform() ? Report::Never : Report::Later);
    if (capturesWaitingForFrame_ > 0)
        deliverWaitingCaptures();
    kit::NotificationCenter::defaultCenter().postNotification(previewFrameDidChangeNotification, this);
}

void CameraController::deliverWaitingCaptures()
{
    if (captureWaitTimer_) {
        captureWaitTimer_->invalidate();
        captureWaitTimer_.reset();
    }
    for (; capturesWaitingForFrame_ > 0; --capturesWaitingForFrame_)
        later([](CameraController& self) { self.deliverCapture(); });
}

void CameraController::sourceFailed(const std::string& message)
{
    if (failed_)
        return;
    failed_ = true;
    source_->stop();
    previewFrame_ = nullptr;
    // Captures waiting for a frame are answered now: they report the failure.
    deliverWaitingCaptures();
    report(message + "; no more pictures can be taken");
    setReady(false, Report::Later);
    kit::NotificationCenter::defaultCenter().postNotification(previewFrameDidChangeNotification, this);
}

void CameraController::setReady(bool ready, Report report)
{
    if (ready_ == ready)
        return;
    ready_ = ready;
    if (report == Report::Now) {
        if (delegate_)
            delegate_->cameraControllerReadyStateChanged(*this);
        return;
    }
    if (report == Report::Later) {
        later([](CameraController& self) {
            if (self.delegate_)
                self.delegate_->cameraControllerReadyStateChanged(self);
        });
    }
}

void CameraController::capturePhoto(int)
{
    requestCapture();
}

void CameraController::capturePhoto()
{
    requestCapture();
}

void CameraController::requestCapture()
{
    auto fail = [this](const char* why) {
        kit::log(std::string("camera: no picture: ") + why);
        later([](CameraController& self) {
            if (self.delegate_)
                self.delegate_->cameraControllerFailedToCapture(self);
        });
    };
    if (failed_)
        return fail("the camera is gone");
    if (!previewing_)
        return fail("the preview has not been started");
    if (!source_->hasFrame()) {
        if (inLaunchTurn_) {
            kit::log("camera: the request sent with the preview's start comes before the first frame; no picture");
            return;
        }
        return fail("no frame yet");
    }
    ++capturesInFlight_;
    if (isOlderPlatform())
        setReady(false, Report::Later);
    ++capturesWaitingForFrame_;
    if (!captureWaitTimer_) {
        captureWaitTimer_ = kit::RunLoop::main().scheduleTimer(captureFrameWait, false,
            [weak = std::weak_ptr<Object>(weak_from_this())](kit::Timer&) {
                if (auto self = weak.lock())
                    static_cast<CameraController&>(*self).deliverWaitingCaptures();
            });
    }
}

void CameraController::deliverCapture()
{
    --capturesInFlight_;
    // The older platform is ready again once every requested picture is out.
    auto readyAgain = [this] {
        if (isOlderPlatform() && !failed_ && capturesInFlight_ == 0)
            setReady(true, Report::Now);
    };
    if (failed_) {
        kit::log("camera: no picture: the camera was lost before the picture was taken");
        if (delegate_)
            delegate_->cameraControllerFailedToCapture(*this);
        return;
    }
    kit::ImageRef picture = source_->currentFrame(pictureWidth, pictureHeight);
    kit::ImageRef preview = source_->currentFrame(previewWidth, previewHeight);
    if (!picture || !preview) {
        kit::log("camera: no picture: the frame could not be scaled");
        if (delegate_)
            delegate_->cameraControllerFailedToCapture(*this);
        readyAgain();
        return;
    }
    const std::vector<uint8_t> noJpegData;
    const nlohmann::json properties = {
        { "PixelWidth", picture->width() },
        { "PixelHeight", picture->height() },
        { "Orientation", 1 },
        { "Source", source_->description() },
    };
    if (delegate_)
        delegate_->cameraControllerTookPicture(*this, picture, preview, noJpegData, properties);
    readyAgain();
}

}
