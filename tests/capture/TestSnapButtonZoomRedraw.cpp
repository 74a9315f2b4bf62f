// What a zoom step costs the screen: the shutter button over the live preview, composited
// as the window presenter does. A step changes the preview's transform and the label's
// text, and nothing else is redrawn.

#include "capture/SnapButtonView.h"

#include "capture/SnapButtonViewDelegate.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"
#include "platform/CameraController.h"
#include "platform/CameraSource.h"
#include "platform/CameraView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace kit;
using lumivane::CameraView;
using lumivane::SnapButtonView;

namespace {

// A camera that delivers one 400 × 300 frame and then nothing: red left of column 250,
// blue from there on.
class StillCamera final : public lumivane::CameraSource {
public:
    static constexpr int edge = 250;
    std::string description() const override { return "still camera"; }
    Result<void> start(FrameHandler onFrame, FailureHandler) override
    {
        onFrame_ = std::move(onFrame);
        RunLoop::main().post([this] {
            delivered_ = true;
            if (onFrame_)
                onFrame_();
        });
        return {};
    }
    void stop() override { onFrame_ = nullptr; }
    bool hasFrame() const override { return delivered_; }
    ImageRef currentFrame(int width, int height) override
    {
        if (!delivered_)
            return nullptr;
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                bool left = x * 400 < edge * width;
                p[0] = left ? 0 : 255;
                p[2] = left ? 255 : 0;
            }
        }
        return Image::copy(width, height, width * 4, PixelFormat::BGRX, pixels.data());
    }

private:
    FrameHandler onFrame_;
    bool delivered_ { false };
};

class PreviewDelegate final : public Object, public lumivane::SnapButtonViewDelegate {
public:
    bool snapEnabled() override { return true; }
    void stopTimer() override { }
    void updateZoom(float zoom, bool animate) override { lumivane::applyPreviewZoom(*cam, zoom, animate, this); }
    void performCapture() override { }
    View* cam { nullptr };
};

class SnapButtonZoomRedrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        lumivane::CameraController::configure(std::make_unique<StillCamera>());
        window = Window::create({ 0, 0, 320, 480 });
        cam = CameraView::create({ 0, 0, 320, 480 });
        window->addSubview(cam);
        button = SnapButtonView::create({ 0, 0, 320, 340 });
        window->addSubview(button);
        button->awakeFromNib();
        delegate.cam = cam.get();
        button->setDelegate(&delegate);
        lumivane::CameraController::sharedInstance()->startPreview();
        loop->runDue();
        ASSERT_TRUE(cam->frameShown());
    }
    void TearDown() override { loop->advance(Seconds(5)); }

    void touches(TouchPhase phase, double secondX)
    {
        window->sendTouches({ { 1, phase, { 100, 170 } }, { 2, phase, { secondX, 170 } } }, loop->now());
    }
    // Red or blue at a point of the last frame (scale 2), by the larger component.
    bool redAt(double x, double y) const
    {
        cairo_surface_t* s = compositor.surface();
        const uint8_t* p = cairo_image_surface_get_data(s) + int(y * 2) * cairo_image_surface_get_stride(s)
            + int(x * 2) * 4;
        return p[2] > p[0];
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<CameraView> cam;
    std::shared_ptr<SnapButtonView> button;
    PreviewDelegate delegate;
    Compositor compositor;
};

}

TEST_F(SnapButtonZoomRedrawTest, AZoomStepMarksOnlyTheLabelsRectangleAndZoomsThePreviewThroughItsTransform)
{
    // The preview's red-blue edge: column 250 of 400 filled into 320 points from x −160, at
    // x 240; below the button, so the frame shows the preview itself.
    compositor.render(*window, 2);
    EXPECT_FALSE(redAt(245, 420));
    touches(TouchPhase::Began, 200);
    compositor.render(*window, 2);
    Label* label = button->getZoomLabel();
    ASSERT_FALSE(button->needsDisplay());
    ASSERT_FALSE(label->needsDisplay());

    touches(TouchPhase::Moved, 260);
    float zoom = button->zoom();
    ASSERT_GT(zoom, 1.1f);
    EXPECT_EQ(label->text(), SnapButtonView::zoomText(zoom));
    EXPECT_EQ(button->dirtyRect(), SnapButtonView::zoomLabelFrame);
    EXPECT_EQ(label->dirtyRect(), label->bounds());
    EXPECT_EQ(cam->transform(), AffineTransform::makeScale(zoom, zoom));
    EXPECT_FALSE(cam->needsDisplay());

    // The next frame redraws the label and the button's label rectangle, not the preview,
    // whose cached picture is shown through the new transform: the edge moves out to
    // 160 + 80 × zoom.
    uint64_t before = compositor.drawRectCount();
    compositor.render(*window, 2);
    EXPECT_EQ(compositor.drawRectCount() - before, 2u);
    EXPECT_TRUE(redAt(245, 420));
    EXPECT_FALSE(redAt(160 + 80 * zoom + 5, 420));

    touches(TouchPhase::Ended, 260);
}

// Pango's first font match fills fontconfig's process-lifetime caches: not leaks of ours.
// The leak checker of sanitizer builds reads this hook at start-up; weak, so that another
// definition in this test program takes its place.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
