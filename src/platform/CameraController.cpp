#include "platform/CameraController.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "platform/CameraSource.h"
#include "platform/CameraSourceSpec.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/PlatformGeneration.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace lumivane {

namespace {

// The process's camera: configured once, then made on first request. Main thread only.
struct SharedCamera {
    bool configured { false };
    bool available { true };
    bool accessRefused { false };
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

// One thread that runs the frame jobs of each capture in the order asked, keeps what they
// made for the main thread and tells it through `madeOne` (which runs on the thread).
class CameraController::PictureMaker {
public:
    struct Made {
        kit::ImageRef picture;
        kit::ImageRef preview;
    };

    explicit PictureMaker(std::function<void()> madeOne)
        : madeOne_(std::move(madeOne))
        , thread_([this] { work(); })
    {
    }

    ~PictureMaker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void make(CameraSource::FrameJob picture, CameraSource::FrameJob preview)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({ std::move(picture), std::move(preview) });
        }
        changed_.notify_all();
    }

    // Blocks until every job asked for has been made and the main loop told of it.
    void waitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    std::deque<Made> takeMade()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(made_, {});
    }

private:
    struct Jobs {
        CameraSource::FrameJob picture;
        CameraSource::FrameJob preview;
    };

    void work()
    {
        pthread_setname_np(pthread_self(), "camera capture");
        for (;;) {
            Jobs jobs;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                jobs = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
            }
            Made made { jobs.picture ? jobs.picture() : nullptr, jobs.preview ? jobs.preview() : nullptr };
            jobs = {};
            {
                std::lock_guard lock(mutex_);
                made_.push_back(std::move(made));
            }
            // Still busy while the main loop is told: a waitUntilIdle that returns leaves this
            // thread touching nothing of the program's, so termination can go on past it.
            madeOne_();
            {
                std::lock_guard lock(mutex_);
                busy_ = false;
            }
            changed_.notify_all();
        }
    }

    const std::function<void()> madeOne_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Jobs> queue_; // guarded by mutex_
    std::deque<Made> made_; // guarded by mutex_
    bool busy_ { false }; // guarded by mutex_
    bool stopping_ { false }; // guarded by mutex_
    std::thread thread_;
};

kit::Result<void> CameraController::configure(const CameraSourceSpec& spec)
{
    SharedCamera& camera = shared();
    if (camera.instance) {
        kit::log("camera: configure() after the controller was made changes nothing");
        return kit::makeError("the camera controller already exists");
    }
    auto source = openCameraSource(spec, &camera.accessRefused);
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

bool CameraController::wasAccessRefused()
{
    return !shared().available && shared().accessRefused;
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

void CameraController::stopSharedCamera()
{
    SharedCamera& camera = shared();
    if (camera.instance) {
        if (camera.instance->retryTimer_) {
            camera.instance->retryTimer_->invalidate();
            camera.instance->retryTimer_.reset();
        }
        camera.instance->source_->stop();
    }
    if (camera.source)
        camera.source->stop();
}

void CameraController::resetSharedInstance()
{
    SharedCamera& camera = shared();
    camera.instance.reset();
    camera.source.reset();
    camera.configured = false;
    camera.available = true;
    camera.accessRefused = false;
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
    if (retryTimer_)
        retryTimer_->invalidate();
    source_->stop();
    // Joins the thread; pictures it made and nobody took are dropped.
    pictureMaker_.reset();
}

const kit::ObjectClass& CameraController::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<CameraController>("PLCameraController").factory([] {
        return CameraController::sharedInstance();
    });
    return table;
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
    startSource();
}

void CameraController::startSource()
{
    auto started = source_->start(
        [this] { frameArrived(); }, [this](const std::string& message) { sourceFailed(message); });
    if (!started)
        sourceFailed(started.error());
}

void CameraController::switchToNextCamera()
{
    auto cameras = availableCameras();
    const std::string current = source_->identity();
    auto at = std::find(cameras.begin(), cameras.end(), current);
    size_t first = at == cameras.end() ? 0 : size_t(at - cameras.begin()) + 1;
    std::string reasons;
    for (size_t i = 0; i < cameras.size(); ++i) {
        const std::string& next = cameras[(first + i) % cameras.size()];
        if (next == current)
            continue;
        auto spec = parseCameraSpec(next);
        auto source = spec ? openCameraSource(*spec) : kit::makeError(spec.error());
        if (source) {
            kit::log("camera: switching from the " + source_->description() + " to the " + (*source)->description());
            switchToSource(source.releaseValue());
            return;
        }
        reasons += "; " + source.error();
    }
    kit::log("camera: no other camera to switch to (" + std::to_string(cameras.size()) + " found" + reasons + ")");
}

void CameraController::switchToSource(std::unique_ptr<CameraSource> source)
{
    if (!source)
        return;
    if (retryTimer_) {
        retryTimer_->invalidate();
        retryTimer_.reset();
    }
    source_->stop();
    source_ = std::move(source);
    failed_ = false;
    awaitingFrame_ = true;
    previewSized_ = {};
    screenSized_ = {};
    setReady(false, Report::Later);
    kit::NotificationCenter::defaultCenter().postNotification(previewFrameDidChangeNotification, this);
    if (previewing_)
        startSource();
}

void CameraController::frameArrived()
{
    ++frameCount_;
    if (awaitingFrame_) {
        awaitingFrame_ = false;
        // The first frame of all is reported as the platform does; a camera's return on both.
        setReady(true, isOlderPlatform() && frameCount_ == 1 ? Report::Never : Report::Later);
    }
    if (capturesWaitingForFrame_ > 0)
        deliverWaitingCaptures();
    kit::NotificationCenter::defaultCenter().postNotification(previewFrameDidChangeNotification, this);
}

const kit::ImageRef& CameraController::liveFrame(int width, int height) const
{
    static const kit::ImageRef none;
    if (failed_ || frameCount_ == 0 || width <= 0 || height <= 0 || !source_)
        return none;
    SizedFrame& slot = width == previewWidth && height == previewHeight ? previewSized_ : screenSized_;
    if (slot.frame != frameCount_ || slot.width != width || slot.height != height || !slot.image) {
        slot.image = source_->currentFrame(width, height);
        ++liveFramesMade_;
        slot.frame = frameCount_;
        slot.width = width;
        slot.height = height;
    }
    return slot.image;
}

void CameraController::deliverWaitingCaptures()
{
    if (captureWaitTimer_) {
        captureWaitTimer_->invalidate();
        captureWaitTimer_.reset();
    }
    for (; capturesWaitingForFrame_ > 0; --capturesWaitingForFrame_) {
        later([generation = deliveryGeneration_](CameraController& self) {
            // Void once deliverPendingCaptures has delivered it already.
            if (self.deliveryGeneration_ == generation)
                self.deliverCapture();
        });
    }
}

void CameraController::deliverPendingCaptures()
{
    if (capturesInFlight_ == 0)
        return;
    kit::logf("camera: taking the %d requested picture%s from the current frame now", capturesInFlight_,
        capturesInFlight_ == 1 ? "" : "s");
    if (captureWaitTimer_) {
        captureWaitTimer_->invalidate();
        captureWaitTimer_.reset();
    }
    capturesWaitingForFrame_ = 0;
    ++deliveryGeneration_;
    // The pictures under way first, in order; then the others, made here and now.
    if (pictureMaker_) {
        pictureMaker_->waitUntilIdle();
        deliverMadePictures();
    }
    while (capturesInFlight_ > 0) {
        if (failed_) {
            failLostCapture();
            continue;
        }
        kit::ImageRef picture = source_->frameJob(pictureWidth, pictureHeight)();
        kit::ImageRef preview = source_->frameJob(previewWidth, previewHeight)();
        finishCapture(std::move(picture), std::move(preview));
    }
}

void CameraController::sourceFailed(const std::string& message)
{
    if (failed_)
        return;
    failed_ = true;
    source_->stop();
    previewSized_ = {};
    screenSized_ = {};
    // Captures waiting for a frame are answered now: they report the failure.
    deliverWaitingCaptures();
    report(message + "; no pictures can be taken until it is back");
    setReady(false, Report::Later);
    kit::NotificationCenter::defaultCenter().postNotification(previewFrameDidChangeNotification, this);
    watchForReturn();
}

void CameraController::watchForReturn()
{
    source_->watchForReturn([weak = std::weak_ptr<Object>(weak_from_this())] {
        if (auto self = weak.lock())
            static_cast<CameraController&>(*self).cameraReturned();
    });
}

void CameraController::cameraReturned()
{
    if (!failed_)
        return;
    auto started = source_->start(
        [this] { frameArrived(); }, [this](const std::string& message) { sourceFailed(message); });
    if (!started) {
        // Back, yet not startable: asked again a second later, not at once.
        kit::log(started.error() + "; trying again");
        retryTimer_ = kit::RunLoop::main().scheduleTimer(
            kit::Seconds(1.0), false, [weak = std::weak_ptr<Object>(weak_from_this())](kit::Timer&) {
                if (auto self = weak.lock())
                    static_cast<CameraController&>(*self).watchForReturn();
            });
        return;
    }
    report("camera: the " + source_->description() + " is back");
    failed_ = false;
    awaitingFrame_ = true;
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

bool CameraController::canTakePicture() const
{
    return hasCamera() && source_->hasFrame();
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
    requestTimes_.push_back(std::chrono::system_clock::now());
    if (isOlderPlatform())
        setReady(false, Report::Later);
    ++capturesWaitingForFrame_;
    // A source whose current frame is as good as the next is not waited for: its picture is
    // taken at the next turn, from a timer due now (on virtual time, time stops there).
    const bool fresh = source_->currentFrameIsFresh();
    if (fresh && captureWaitTimer_) {
        captureWaitTimer_->invalidate();
        captureWaitTimer_.reset();
    }
    if (!captureWaitTimer_) {
        captureWaitTimer_ = kit::RunLoop::main().scheduleTimer(fresh ? kit::Seconds(0) : captureFrameWait, false,
            [weak = std::weak_ptr<Object>(weak_from_this())](kit::Timer&) {
                if (auto self = weak.lock())
                    static_cast<CameraController&>(*self).deliverWaitingCaptures();
            });
    }
}

void CameraController::deliverCapture()
{
    if (capturesInFlight_ - capturesBeingMade_ <= 0)
        return;
    if (failed_) {
        failLostCapture();
        return;
    }
    if (!pictureMaker_) {
        pictureMaker_ = std::make_shared<PictureMaker>([weak = std::weak_ptr<Object>(weak_from_this())] {
            kit::RunLoop::main().post([weak] {
                if (auto self = weak.lock())
                    static_cast<CameraController&>(*self).deliverMadePictures();
            });
        });
    }
    ++capturesBeingMade_;
    // The jobs are taken now, from the frame current now; making them is the thread's.
    pictureMaker_->make(source_->frameJob(pictureWidth, pictureHeight), source_->frameJob(previewWidth, previewHeight));
    // Virtual time: the picture is made and delivered before anything else happens.
    kit::RunLoop::main().finishBeforeTimeMoves([weak = std::weak_ptr<Object>(weak_from_this())] {
        if (auto self = weak.lock()) {
            auto& controller = static_cast<CameraController&>(*self);
            controller.pictureMaker_->waitUntilIdle();
            controller.deliverMadePictures();
        }
    });
}

void CameraController::deliverMadePictures()
{
    if (!pictureMaker_)
        return;
    for (auto& made : pictureMaker_->takeMade()) {
        --capturesBeingMade_;
        finishCapture(std::move(made.picture), std::move(made.preview));
    }
}

void CameraController::failLostCapture()
{
    --capturesInFlight_;
    // The pictures being made are older requests: they keep their times.
    if (!requestTimes_.empty())
        requestTimes_.pop_back();
    kit::log("camera: no picture: the camera was lost before the picture was taken");
    if (delegate_)
        delegate_->cameraControllerFailedToCapture(*this);
}

void CameraController::finishCapture(kit::ImageRef picture, kit::ImageRef preview)
{
    if (capturesInFlight_ == 0)
        return;
    --capturesInFlight_;
    // Requests are answered in the order they were made.
    std::chrono::system_clock::time_point requested = std::chrono::system_clock::now();
    if (!requestTimes_.empty()) {
        requested = requestTimes_.front();
        requestTimes_.pop_front();
    }
    const int64_t requestTime = std::chrono::duration_cast<std::chrono::microseconds>(requested.time_since_epoch())
                                    .count();
    // The older platform is ready again once every requested picture is out.
    auto readyAgain = [this] {
        if (isOlderPlatform() && !failed_ && capturesInFlight_ == 0)
            setReady(true, Report::Now);
    };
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
        { "Make", source_->makeName() },
        { "Model", source_->modelName() },
        { "RequestTime", requestTime },
    };
    if (delegate_)
        delegate_->cameraControllerTookPicture(*this, picture, preview, noJpegData, properties);
    readyAgain();
}

}
