#include "platform/CameraView.h"

#include "PlatformTestSupport.h"
#include "kit/graphics/GraphicsContext.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/ShutterSound.h"

#include <cairo.h>

using namespace lumivane;

namespace {

// The view's drawing over its background at one pixel a point.
class Canvas {
public:
    explicit Canvas(CameraView& view)
    {
        kit::Rect b = view.bounds();
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(b.width()), int(b.height()));
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        {
            kit::GraphicsContext context(cr, false);
            view.drawRect(context, b);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    ~Canvas() { cairo_surface_destroy(surface_); }
    Pixel at(int x, int y) const
    {
        const uint8_t* p = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_) + x * 4;
        return { p[2], p[1], p[0] };
    }

private:
    cairo_surface_t* surface_;
};

}

TEST_F(PlatformTest, CameraViewShowsEachNewFrameFillingItsBoundsUndistorted)
{
    auto view = CameraView::create({ 0, 0, 320, 480 });
    EXPECT_EQ(view->className(), "PLCameraView");
    view->clearNeedsDisplay();
    EXPECT_EQ(Canvas(*view).at(160, 240), (Pixel { 0, 0, 0 })) << "black before the first frame";

    auto controller = CameraController::sharedInstance();
    controller->startPreview();
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_TRUE(view->needsDisplay()) << "a new frame repaints the view";
    ASSERT_EQ(view->frameShown(), controller->previewFrame());

    // 400 × 300 fills 320 × 480 at 1.6×, centred: 640 × 480 from x = −160.
    EXPECT_EQ(view->frameRect(), (kit::Rect { -160, 0, 640, 480 }));
    Canvas canvas(*view);
    const kit::Rect green = CameraSourceSynthetic::greenArea;
    int x = int(green.midX() / 4 * 1.6 - 160), y = int(green.midY() / 4 * 1.6);
    EXPECT_TRUE(near(canvas.at(x, y), { 0, 255, 0 }, 2)) << x << "," << y;

    view->clearNeedsDisplay();
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_TRUE(view->needsDisplay());
}

TEST_F(PlatformTest, CameraViewNamesItselfPerGenerationAndCountsShutterSounds)
{
    setPlatformGeneration(PlatformGeneration::Older);
    auto view = CameraView::create({ 0, 0, 320, 480 });
    EXPECT_EQ(view->className(), "CameraView");
    int before = ShutterSound::shared().playCount();
    view->playShutterSound();
    view->playShutterSound();
    EXPECT_EQ(view->shutterSoundCount(), 2);
    EXPECT_EQ(ShutterSound::shared().playCount(), before + 2);
    EXPECT_EQ(ShutterSound::shared().devicePlayCount(), 0) << "headless: counted, not played";
}
