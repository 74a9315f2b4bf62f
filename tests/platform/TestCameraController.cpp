#include "platform/CameraController.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/foundation/Thread.h"
#include "platform/CameraSourceSpec.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/CameraView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace lumivane;

namespace {

// Records every callback, with the ready state at the time.
class RecordingDelegate final : public CameraControllerDelegate {
public:
    std::vector<std::string> events;
    kit::ImageRef picture, preview;
    nlohmann::json properties;
    bool onMainThread { true };

    void cameraControllerTookPicture(CameraController&, kit::ImageRef p, kit::ImageRef small,
        const std::vector<uint8_t>&, const nlohmann::json& props) override
    {
        onMainThread = onMainThread && kit::Thread::isMainThread();
        events.push_back("picture");
        picture = std::move(p);
        preview = std::move(small);
        properties = props;
    }
    void cameraControllerReadyStateChanged(CameraController& controller) override
    {
        events.push_back(controller.isReady() ? "ready" : "not ready");
    }
    void cameraControllerFailedToCapture(CameraController&) override { events.push_back("failed"); }
};

// A source whose frames and failure the test makes.
class ScriptedSource final : public CameraSource {
public:
    std::string description() const override { return "camera /dev/video7"; }
    kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override
    {
        onFrame_ = std::move(onFrame);
        onFailure_ = std::move(onFailure);
        return {};
    }
    void stop() override
    {
        onFrame_ = nullptr;
        onFailure_ = nullptr;
    }
    bool hasFrame() const override { return frame_ != nullptr; }
    kit::ImageRef currentFrame(int width, int height) override { return fitFrame(frame_, width, height); }
    bool currentFrameIsFresh() const override { return still; }

    void deliver(kit::ImageRef frame)
    {
        frame_ = std::move(frame);
        if (onFrame_)
            onFrame_();
    }
    bool still { false }; // a picture that does not change (a folder's photo)
    void fail(const std::string& message)
    {
        frame_ = nullptr;
        if (auto onFailure = onFailure_)
            onFailure(message);
    }

private:
    FrameHandler onFrame_;
    FailureHandler onFailure_;
    kit::ImageRef frame_;
};

struct ControllerTest : PlatformTest {
    RecordingDelegate delegate;
    std::vector<std::string> messages;

    ControllerTest()
    {
        CameraController::setMessageHandler([this](const std::string& m) { messages.push_back(m); });
    }

    std::shared_ptr<CameraController> startSynthetic()
    {
        CameraController::configure(std::make_unique<CameraSourceSynthetic>());
        auto controller = CameraController::sharedInstance();
        controller->setDelegate(&delegate);
        controller->startPreview();
        return controller;
    }

    // A controller on a source whose frames the test delivers; `source` is its source.
    std::shared_ptr<CameraController> startScripted(ScriptedSource*& source)
    {
        auto owned = std::make_unique<ScriptedSource>();
        source = owned.get();
        CameraController::configure(std::move(owned));
        auto controller = CameraController::sharedInstance();
        controller->setDelegate(&delegate);
        controller->startPreview();
        return controller;
    }
};

}

TEST_F(ControllerTest, DeliversThePictureAndPreviewAtTheirSizesFromTheLoopAfterACapture)
{
    auto controller = startSynthetic();
    EXPECT_EQ(controller, CameraController::sharedInstance()) << "one controller a process";
    loop->advance(CameraSourceSynthetic::frameInterval);
    ASSERT_TRUE(controller->previewFrame());
    delegate.events.clear();

    auto wallClockMicros = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const int64_t beforeRequest = wallClockMicros();
    controller->capturePhoto(0);
    const int64_t afterRequest = wallClockMicros();
    EXPECT_TRUE(delegate.events.empty()) << "never inside the request";
    loop->advance(CameraSourceSynthetic::frameInterval);
    ASSERT_EQ(delegate.events, std::vector<std::string> { "picture" });
    // The picture is dated by its request, and names its camera.
    ASSERT_TRUE(delegate.properties["RequestTime"].is_number_integer()) << delegate.properties.dump();
    EXPECT_GE(delegate.properties["RequestTime"].get<int64_t>(), beforeRequest);
    EXPECT_LE(delegate.properties["RequestTime"].get<int64_t>(), afterRequest);
    EXPECT_EQ(delegate.properties["Make"], "Lumivane");
    EXPECT_EQ(delegate.properties["Model"], "synthetic camera");
    EXPECT_TRUE(delegate.onMainThread);
    ASSERT_EQ(delegate.picture->width(), 1600);
    ASSERT_EQ(delegate.picture->height(), 1200);
    ASSERT_EQ(delegate.preview->width(), 400);
    ASSERT_EQ(delegate.preview->height(), 300);
    EXPECT_EQ(delegate.properties["PixelWidth"], 1600);
    EXPECT_EQ(delegate.properties["PixelHeight"], 1200);
    // Both show the same scene: the red area is red in each.
    const kit::Rect red = CameraSourceSynthetic::redArea;
    EXPECT_EQ(pixelAt(*delegate.picture, int(red.midX()), int(red.midY())), (Pixel { 255, 0, 0 }));
    EXPECT_EQ(pixelAt(*delegate.preview, int(red.midX() / 4), int(red.midY() / 4)), (Pixel { 255, 0, 0 }));

    // Every request is answered, each with its own picture.
    controller->capturePhoto(0);
    controller->capturePhoto(0);
    loop->advance(kit::Seconds(0.1));
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "picture"), 3);
}

TEST_F(ControllerTest, TheLaunchRequestBeforeTheFirstFrameTakesNoPictureAndLaterOnesDo)
{
    auto controller = startSynthetic();
    controller->capturePhoto(0); // sent right after startPreview, as launch does
    loop->advance(kit::Seconds(1));
    EXPECT_EQ(delegate.events, std::vector<std::string> { "ready" })
        << "no picture and no failure for the launch request";
    EXPECT_TRUE(controller->isReady());
    EXPECT_GE(controller->frameCount(), 30u);

    controller->capturePhoto(0);
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_EQ(delegate.events.back(), "picture");
}

TEST_F(ControllerTest, ARequestBeforeTheFirstFrameAfterLaunchIsAnsweredWithAFailure)
{
    auto controller = startSynthetic();
    loop->runDue(); // the launch turn is over; the first frame is still 1/30 s away
    ASSERT_FALSE(controller->previewFrame());
    EXPECT_FALSE(controller->canTakePicture()) << "a press now is refused before the shutter sounds";
    controller->capturePhoto(0);
    loop->runDue();
    EXPECT_EQ(delegate.events, std::vector<std::string> { "failed" });
}

TEST_F(ControllerTest, OlderPlatformReportsReadyStateAroundEachPicture)
{
    setPlatformGeneration(PlatformGeneration::Older);
    auto controller = startSynthetic();
    EXPECT_EQ(controller->className(), "CameraController");
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_TRUE(controller->isReady());
    EXPECT_TRUE(delegate.events.empty()) << "the first frame is not reported on the older platform";

    controller->capturePhoto();
    EXPECT_FALSE(controller->isReady()) << "not ready as soon as the capture starts";
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_EQ(delegate.events, (std::vector<std::string> { "not ready", "picture", "ready" }));
    EXPECT_TRUE(controller->isReady());

    // Two requests under way: ready again after the second picture only.
    delegate.events.clear();
    controller->capturePhoto();
    controller->capturePhoto();
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_EQ(delegate.events, (std::vector<std::string> { "not ready", "picture", "picture", "ready" }));
}

TEST_F(ControllerTest, ReferencePlatformReportsTheFirstFrameAndNotEachPicture)
{
    auto controller = startSynthetic();
    EXPECT_EQ(controller->className(), "PLCameraController");
    EXPECT_FALSE(controller->isReady());
    loop->advance(CameraSourceSynthetic::frameInterval * 3);
    controller->capturePhoto(0);
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_EQ(delegate.events, (std::vector<std::string> { "ready", "picture" }));
}

bool samePixels(const kit::Image& a, const kit::Image& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0)
            return false;
    }
    return true;
}

TEST_F(ControllerTest, APictureIsTheFirstFrameAfterItsRequestOrTheCurrentOneWhenNoneComes)
{
    ScriptedSource* scripted = nullptr;
    auto controller = startScripted(scripted);
    ScriptedSource& source = *scripted;
    auto first = CameraSourceSynthetic::renderScene(1, 640, 480);
    auto second = CameraSourceSynthetic::renderScene(2, 640, 480);
    source.deliver(first);
    loop->runDue();
    delegate.events.clear();

    // A fresh exposure: the picture waits for the next frame, as the pictures of a burst do.
    controller->capturePhoto(0);
    loop->runDue();
    EXPECT_TRUE(delegate.events.empty()) << "no picture before a new frame";
    source.deliver(second);
    loop->runDue();
    ASSERT_EQ(delegate.events, std::vector<std::string> { "picture" });
    EXPECT_TRUE(samePixels(*delegate.preview, *fitFrame(second, 400, 300)));

    // A camera that delivers nothing new (a still picture) answers with its current frame.
    controller->capturePhoto(0);
    loop->advance(CameraController::captureFrameWait * 0.9);
    EXPECT_EQ(delegate.events.size(), 1u);
    loop->advance(CameraController::captureFrameWait * 0.2);
    ASSERT_EQ(delegate.events, (std::vector<std::string> { "picture", "picture" }));
    EXPECT_TRUE(samePixels(*delegate.preview, *fitFrame(second, 400, 300)));

    // One that says its picture does not change is not waited for: the next turn has it.
    source.still = true;
    controller->capturePhoto(0);
    controller->capturePhoto(0);
    EXPECT_EQ(delegate.events.size(), 2u) << "never inside the request";
    loop->advance(kit::Seconds(0.001)); // the next turn: far less than a frame's wait
    ASSERT_EQ(delegate.events, (std::vector<std::string> { "picture", "picture", "picture", "picture" }));
    EXPECT_TRUE(samePixels(*delegate.preview, *fitFrame(second, 400, 300)));
    EXPECT_EQ(controller->pendingCaptureCount(), 0);
}

// Termination takes the pictures already asked for from the frame at hand, each once.
// A source whose frame jobs wait until the test lets them go, and say on which thread they ran.
class GatedSource final : public CameraSource {
public:
    std::string description() const override { return "gated camera"; }
    kit::Result<void> start(FrameHandler onFrame, FailureHandler) override
    {
        onFrame_ = std::move(onFrame);
        return {};
    }
    void stop() override { onFrame_ = nullptr; }
    bool hasFrame() const override { return frame_ != nullptr; }
    kit::ImageRef currentFrame(int width, int height) override { return fitFrame(frame_, width, height); }
    FrameJob frameJob(int width, int height) override
    {
        return [this, frame = frame_, width, height] {
            {
                std::unique_lock lock(mutex);
                released.wait(lock, [this] { return open; });
                ranOnMain = ranOnMain || kit::Thread::isMainThread();
            }
            return fitFrame(frame, width, height);
        };
    }
    void deliver(kit::ImageRef frame)
    {
        frame_ = std::move(frame);
        if (onFrame_)
            onFrame_();
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }

    std::mutex mutex;
    std::condition_variable released;
    bool open { false };
    bool ranOnMain { false };

private:
    FrameHandler onFrame_;
    kit::ImageRef frame_;
};

// On the real clock the loop goes on while the picture is made: the main thread never waits
// for a frame to be drawn or scaled, and the picture is the request's frame.
TEST_F(ControllerTest, ThePictureIsMadeOffTheMainThreadWhichGoesOnMeanwhile)
{
    auto realLoop = kit::RunLoop::makeMain(std::make_shared<kit::MonotonicClock>());
    auto owned = std::make_unique<GatedSource>();
    GatedSource& source = *owned;
    CameraController::configure(std::move(owned));
    auto controller = CameraController::sharedInstance();
    controller->setDelegate(&delegate);
    controller->startPreview();
    auto first = CameraSourceSynthetic::renderScene(1, 640, 480),
         second = CameraSourceSynthetic::renderScene(2, 640, 480);
    source.deliver(first);
    realLoop->runDue();
    delegate.events.clear();

    controller->capturePhoto(0);
    source.deliver(second);
    for (int turn = 0; turn < 5; ++turn)
        realLoop->runDue(); // returns although the picture is not made
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(controller->pendingCaptureCount(), 1);

    source.release();
    while (delegate.events.empty()) {
        realLoop->waitForWork(std::nullopt);
        realLoop->runDue();
    }
    ASSERT_EQ(delegate.events, std::vector<std::string> { "picture" });
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_FALSE(source.ranOnMain);
    EXPECT_EQ(controller->pendingCaptureCount(), 0);
    EXPECT_TRUE(samePixels(*delegate.picture, *fitFrame(second, 1600, 1200)));
    CameraController::resetSharedInstance();
}

TEST_F(ControllerTest, PendingPicturesAreDeliveredAtOnceOnRequestAndNeverAgain)
{
    for (auto generation : { PlatformGeneration::Reference, PlatformGeneration::Older }) {
        SCOPED_TRACE(generation == PlatformGeneration::Older ? "older" : "reference");
        setPlatformGeneration(generation);
        CameraController::resetSharedInstance();
        ScriptedSource* scripted = nullptr;
        auto controller = startScripted(scripted);
        ScriptedSource& source = *scripted;
        source.deliver(CameraSourceSynthetic::renderScene(1, 640, 480));
        loop->runDue();
        delegate.events.clear();

        controller->capturePhoto(0);
        source.deliver(CameraSourceSynthetic::renderScene(2, 640, 480)); // its delivery is posted
        controller->capturePhoto(0); // this one waits for a frame
        EXPECT_EQ(controller->pendingCaptureCount(), 2);
        controller->deliverPendingCaptures();
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "picture"), 2);
        EXPECT_EQ(controller->pendingCaptureCount(), 0);

        source.deliver(CameraSourceSynthetic::renderScene(3, 640, 480));
        loop->advance(CameraController::captureFrameWait * 2);
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "picture"), 2) << "a picture twice";
        controller->deliverPendingCaptures(); // nothing pending: nothing happens
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "picture"), 2);

        // A gone camera answers the pending request with a failure instead.
        controller->capturePhoto(0);
        source.fail("camera /dev/video7: the device is gone");
        delegate.events.clear();
        controller->deliverPendingCaptures();
        loop->runDue();
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "failed"), 1);
        EXPECT_EQ(controller->pendingCaptureCount(), 0);
    }
}

TEST_F(ControllerTest, ALostCameraFailsThePendingAndLaterCapturesAndSaysWhichDevice)
{
    for (auto generation : { PlatformGeneration::Reference, PlatformGeneration::Older }) {
        SCOPED_TRACE(generation == PlatformGeneration::Older ? "older" : "reference");
        setPlatformGeneration(generation);
        CameraController::resetSharedInstance();
        delegate.events.clear();
        messages.clear();

        ScriptedSource* scripted = nullptr;
        auto preview = CameraView::create({ 0, 0, 320, 480 });
        auto controller = startScripted(scripted);
        ScriptedSource& source = *scripted;
        source.deliver(CameraSourceSynthetic::renderScene(1, 640, 480));
        loop->runDue();
        delegate.events.clear();
        EXPECT_TRUE(controller->hasCamera());
        EXPECT_FALSE(preview->showsNoCameraMessage());

        controller->capturePhoto(0); // pending when the device goes
        source.fail("camera /dev/video7: the device is gone");
        loop->runDue();
        // Presses are refused from now on, and the preview says why.
        EXPECT_FALSE(controller->hasCamera());
        EXPECT_TRUE(preview->showsNoCameraMessage());
        controller->capturePhoto(0);
        loop->runDue();

        std::vector<std::string> expected = generation == PlatformGeneration::Older
            ? std::vector<std::string> { "not ready", "failed", "failed" }
            : std::vector<std::string> { "failed", "not ready", "failed" };
        EXPECT_EQ(delegate.events, expected);
        EXPECT_FALSE(controller->isReady());
        EXPECT_TRUE(controller->hasFailed());
        EXPECT_FALSE(controller->previewFrame());
        ASSERT_EQ(messages.size(), 1u) << "one message";
        EXPECT_NE(messages[0].find("/dev/video7"), std::string::npos);
        EXPECT_NE(messages[0].find("gone"), std::string::npos);
    }
}

TEST_F(ControllerTest, ASourceThatCannotBeOpenedLeavesNoControllerAndOneMessage)
{
    TempDirectory empty;
    auto configured = CameraController::configure(
        CameraSourceSpec { CameraSourceSpec::Kind::Folder, empty.path().string() });
    EXPECT_FALSE(configured.ok());
    EXPECT_FALSE(CameraController::isAvailable());
    EXPECT_EQ(CameraController::sharedInstance(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(empty.path().string()), std::string::npos);
}

TEST_F(ControllerTest, WithoutConfigurationTheSyntheticCameraIsUsed)
{
    auto controller = CameraController::sharedInstance();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->sourceDescription(), "synthetic camera");
}

TEST_F(ControllerTest, AControllerGoneBeforeItsPictureIsDeliveredCallsNobody)
{
    auto controller = startSynthetic();
    loop->advance(CameraSourceSynthetic::frameInterval);
    delegate.events.clear();
    controller->capturePhoto(0);
    controller.reset();
    CameraController::resetSharedInstance();
    loop->advance(kit::Seconds(1));
    EXPECT_TRUE(delegate.events.empty());
}
