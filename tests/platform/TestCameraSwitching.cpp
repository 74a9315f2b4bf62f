// Switching cameras, and a camera that goes away and comes back.

#include "platform/CameraController.h"

#include "PlatformTestSupport.h"
#include "kit/graphics/GraphicsContext.h"
#include "platform/CameraSource.h"

#include <nlohmann/json.hpp>

using namespace lumivane;

namespace {

struct Delegate final : CameraControllerDelegate {
    std::vector<std::string> events;
    nlohmann::json properties;
    kit::ImageRef picture;

    void cameraControllerTookPicture(CameraController&, kit::ImageRef p, kit::ImageRef, const std::vector<uint8_t>&,
        const nlohmann::json& props) override
    {
        events.push_back("picture");
        picture = std::move(p);
        properties = props;
    }
    void cameraControllerReadyStateChanged(CameraController& controller) override
    {
        events.push_back(controller.isReady() ? "ready" : "not ready");
    }
    void cameraControllerFailedToCapture(CameraController&) override { events.push_back("failed"); }
};

kit::ImageRef flat(double r, double g, double b)
{
    auto context = kit::BitmapContext::create(64, 48, 64 * 4, kit::PixelFormat::BGRX);
    context->setFillColor(r, g, b, 1);
    context->fillRect({ 0, 0, 64, 48 });
    return context->makeImage();
}

// A camera the test drives: its frames, its failure and its return.
class DrivenSource final : public CameraSource {
public:
    explicit DrivenSource(std::string name)
        : name_(std::move(name))
    {
    }
    std::string description() const override { return "camera " + name_; }
    std::string makeName() const override { return name_; }
    std::string modelName() const override { return name_; }
    std::string identity() const override { return "test:" + name_; }
    kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override
    {
        ++starts;
        onFrame_ = std::move(onFrame);
        onFailure_ = std::move(onFailure);
        return {};
    }
    void stop() override
    {
        onFrame_ = nullptr;
        onFailure_ = nullptr;
        returned_ = nullptr;
        stopped = true;
    }
    void watchForReturn(std::function<void()> returned) override { returned_ = std::move(returned); }
    bool hasFrame() const override { return frame_ != nullptr; }
    kit::ImageRef currentFrame(int width, int height) override { return fitFrame(frame_, width, height); }

    void deliver(kit::ImageRef frame)
    {
        frame_ = std::move(frame);
        if (onFrame_)
            onFrame_();
    }
    void fail()
    {
        frame_ = nullptr;
        if (auto onFailure = onFailure_)
            onFailure("camera " + name_ + ": the camera is gone");
    }
    bool isWatched() const { return returned_ != nullptr; }
    void comeBack()
    {
        if (auto returned = std::exchange(returned_, nullptr))
            returned();
    }

    int starts { 0 };
    bool stopped { false };

private:
    std::string name_;
    FrameHandler onFrame_;
    FailureHandler onFailure_;
    std::function<void()> returned_;
    kit::ImageRef frame_;
};

struct SwitchingTest : PlatformTest {
    Delegate delegate;
    std::vector<std::string> messages;
    DrivenSource* back { nullptr };
    std::shared_ptr<CameraController> controller;

    SwitchingTest()
    {
        CameraController::setMessageHandler([this](const std::string& m) { messages.push_back(m); });
        auto owned = std::make_unique<DrivenSource>("Back Camera");
        back = owned.get();
        CameraController::configure(std::move(owned));
        controller = CameraController::sharedInstance();
        controller->setDelegate(&delegate);
        controller->startPreview();
    }
    ~SwitchingTest() override
    {
        controller.reset();
        CameraController::resetSharedInstance();
        CameraController::setMessageHandler(nullptr);
    }

    // Takes a picture and lets the loop deliver it.
    void shoot()
    {
        controller->capturePhoto(0);
        loop->advance(kit::Seconds(0.5));
    }
};

}

// The live picture and the next shot come from the camera switched to; Make and Model name
// it; the camera left is stopped.
TEST_F(SwitchingTest, TheLivePictureAndTheNextShotFollowTheCameraSwitchedTo)
{
    back->deliver(flat(1, 0, 0));
    loop->advance(kit::Seconds(0.1));
    shoot();
    ASSERT_EQ(delegate.properties.value("Make", ""), "Back Camera");

    auto owned = std::make_unique<DrivenSource>("Front Camera");
    DrivenSource* front = owned.get();
    controller->switchToSource(std::move(owned));
    EXPECT_EQ(front->starts, 1);
    EXPECT_FALSE(controller->hasLivePicture()) << "no picture until the new camera delivers";
    EXPECT_FALSE(controller->canTakePicture());
    EXPECT_FALSE(controller->isReady());
    EXPECT_FALSE(controller->previewFrame());
    delegate.events.clear();
    front->deliver(flat(0, 0, 1));
    loop->advance(kit::Seconds(0.1));
    EXPECT_TRUE(controller->hasLivePicture());
    EXPECT_TRUE(controller->canTakePicture());
    ASSERT_FALSE(delegate.events.empty());
    EXPECT_EQ(delegate.events.back(), "ready");
    EXPECT_TRUE(controller->isReady());
    ASSERT_TRUE(controller->previewFrame());
    EXPECT_TRUE(near(pixelAt(*controller->previewFrame(), 200, 150), { 0, 0, 255 }));

    shoot();
    ASSERT_TRUE(delegate.picture);
    EXPECT_TRUE(near(pixelAt(*delegate.picture, 800, 600), { 0, 0, 255 }));
    EXPECT_EQ(delegate.properties.value("Make", ""), "Front Camera");
    EXPECT_EQ(delegate.properties.value("Model", ""), "Front Camera");
    EXPECT_EQ(delegate.properties.value("Source", ""), "camera Front Camera");
}

// A camera that goes away is watched for; when it is back it is started again and the
// pictures come from it, without a new controller.
TEST_F(SwitchingTest, ALostCameraIsUsedAgainWhenItComesBack)
{
    back->deliver(flat(0, 1, 0));
    loop->advance(kit::Seconds(0.1));
    back->fail();
    loop->advance(kit::Seconds(0.1));
    EXPECT_TRUE(controller->hasFailed());
    EXPECT_FALSE(controller->hasCamera());
    EXPECT_FALSE(controller->previewFrame());
    EXPECT_TRUE(back->isWatched());
    controller->capturePhoto(0);
    loop->advance(kit::Seconds(0.1));
    EXPECT_EQ(delegate.events.back(), "failed") << "no picture while the camera is gone";

    back->comeBack();
    EXPECT_EQ(back->starts, 2);
    EXPECT_FALSE(controller->hasFailed());
    EXPECT_FALSE(controller->hasLivePicture());
    back->deliver(flat(1, 1, 0));
    loop->advance(kit::Seconds(0.1));
    EXPECT_TRUE(controller->hasLivePicture());
    EXPECT_TRUE(controller->isReady());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "camera: the camera Back Camera is back"), messages.end());

    delegate.picture = nullptr;
    shoot();
    ASSERT_TRUE(delegate.picture);
    EXPECT_TRUE(near(pixelAt(*delegate.picture, 800, 600), { 255, 255, 0 }));

    // Lost again: watched for again.
    back->fail();
    loop->advance(kit::Seconds(0.1));
    EXPECT_TRUE(controller->hasFailed());
    EXPECT_TRUE(back->isWatched());
}
