#include "platform/CameraView.h"

#include "PlatformTestSupport.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/Window.h"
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

namespace {

Pixel surfacePixel(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const uint8_t* p = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
    return { p[2], p[1], p[0] };
}

}

TEST_F(PlatformTest, InAWindowTheLivePictureFollowsTheFramesAndTheZoom)
{
    auto window = kit::Window::create({ 0, 0, 320, 480 });
    auto view = CameraView::create(window->bounds());
    window->addSubview(view);
    CameraController::sharedInstance()->startPreview();
    kit::Compositor compositor;

    // Where the ball is on screen in a frame: preview pixels × 1.6, less the cut-off left side.
    auto onScreen = [](kit::Point scene) { return kit::Point { scene.x / 4 * 1.6 - 160, scene.y / 4 * 1.6 }; };
    loop->advance(CameraSourceSynthetic::frameInterval);
    kit::Point ball = onScreen(CameraSourceSynthetic::ballCentre(1));
    EXPECT_TRUE(near(surfacePixel(compositor.render(*window, 1), int(ball.x), int(ball.y)), { 255, 236, 80 }, 12));

    // Thirty frames on, the ball has moved and the window shows where it went, not a cached
    // picture of where it was.
    loop->advance(CameraSourceSynthetic::frameInterval * 30);
    kit::Point moved = onScreen(CameraSourceSynthetic::ballCentre(31));
    ASSERT_GT(std::abs(moved.x - ball.x), 40);
    cairo_surface_t* later = compositor.render(*window, 1);
    EXPECT_TRUE(near(surfacePixel(later, int(moved.x), int(moved.y)), { 255, 236, 80 }, 12));
    EXPECT_FALSE(near(surfacePixel(later, int(ball.x), int(ball.y)), { 255, 236, 80 }, 40));

    // Zoomed 2× about the centre: what was at the centre stays, what was a quarter of the way
    // in is now at the edge.
    Pixel centre = surfacePixel(later, 160, 240);
    Pixel quarter = surfacePixel(later, 80, 120);
    view->setTransform(kit::AffineTransform::makeScale(2, 2));
    cairo_surface_t* zoomed = compositor.render(*window, 1);
    EXPECT_TRUE(near(surfacePixel(zoomed, 160, 240), centre, 12));
    EXPECT_TRUE(near(surfacePixel(zoomed, 1, 1), quarter, 24));
}
