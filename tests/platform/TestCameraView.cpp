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

using test_support::ViewCanvas;

}

TEST_F(PlatformTest, CameraViewShowsEachNewFrameFillingItsBoundsUndistorted)
{
    auto view = CameraView::create({ 0, 0, 320, 480 });
    EXPECT_EQ(view->className(), "PLCameraView");
    view->clearNeedsDisplay();
    EXPECT_EQ(ViewCanvas(*view, kit::Color::blackColor()).at(160, 240), (Pixel { 0, 0, 0 }))
        << "black before the first frame";

    auto controller = CameraController::sharedInstance();
    controller->startPreview();
    loop->advance(CameraSourceSynthetic::frameInterval);
    EXPECT_TRUE(view->needsDisplay()) << "a new frame repaints the view";
    ASSERT_TRUE(controller->previewFrame());

    // A 4:3 picture fills 320 × 480 centred: 640 × 480 from x = −160.
    EXPECT_EQ(view->frameRect(), (kit::Rect { -160, 0, 640, 480 }));
    ViewCanvas canvas(*view, kit::Color::blackColor());
    ASSERT_TRUE(view->frameShown());
    EXPECT_EQ(view->frameShown()->size(), (kit::Size { 640, 480 })) << "made at the size it covers, not blown up";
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

TEST_F(PlatformTest, AtAnyScaleTheLivePictureIsMadeAtTheWindowsPixelSize)
{
    auto window = kit::Window::create({ 0, 0, 320, 480 });
    auto view = CameraView::create(window->bounds());
    window->addSubview(view);
    CameraController::sharedInstance()->startPreview();
    loop->advance(CameraSourceSynthetic::frameInterval);
    const uint64_t frame = CameraController::sharedInstance()->frameCount();
    kit::Compositor compositor;

    for (double scale : { 2.0, 1.5, 3.0 }) {
        cairo_surface_t* surface = compositor.render(*window, scale);
        const int width = int(std::lround(640 * scale)), height = int(std::lround(480 * scale));
        ASSERT_TRUE(view->frameShown());
        EXPECT_EQ(view->frameShown()->size(), (kit::Size { double(width), double(height) })) << scale;
        // The window shows the scene as the camera makes it at that size, pixel for pixel
        // (a small frame blown up would differ along every edge).
        auto scene = CameraSourceSynthetic::renderScene(frame, width, height);
        ASSERT_TRUE(scene);
        const int left = (width - cairo_image_surface_get_width(surface)) / 2;
        int differing = 0, compared = 0;
        for (int y = 0; y < cairo_image_surface_get_height(surface); y += 3) {
            for (int x = 0; x < cairo_image_surface_get_width(surface); x += 3) {
                const uint8_t* p = scene->row(y) + (x + left) * 4;
                ++compared;
                if (!near(surfacePixel(surface, x, y), { p[2], p[1], p[0] }, 2))
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "of " << compared << " at scale " << scale;
    }
}

TEST_F(PlatformTest, TheLivePictureComposedFrameByFrameEqualsWholeFramesAndHidesWhatIsUnderIt)
{
    auto window = kit::Window::create({ 0, 0, 320, 480 });
    // Magenta behind the view: any pixel the live picture left unpainted would show it.
    window->setBackgroundColor(kit::Color::fromRGBA(1, 0, 1, 1));
    auto view = CameraView::create(window->bounds());
    window->addSubview(view);
    // The shutter's veil and the options bar's band over it, as on the camera page: the
    // compositor blends them into the live frame as it places it.
    auto veil = kit::View::create({ 0, 0, 320, 340 });
    veil->setBackgroundColor(kit::Color::fromWhite(0.5, 0.5));
    auto band = kit::View::create({ 0, 340, 320, 87 });
    band->setBackgroundColor(kit::Color::fromWhite(0.0, 0.13));
    window->addSubview(veil);
    window->addSubview(band);
    EXPECT_FALSE(view->isOpaqueWhenDrawn()) << "no frame yet: its black background shows";
    CameraController::sharedInstance()->startPreview();
    kit::Compositor compositor;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 960);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        loop->advance(CameraSourceSynthetic::frameInterval);
        EXPECT_TRUE(view->isOpaqueWhenDrawn());
        compositor.renderInto(target, *window, 2);
        cairo_surface_t* whole = compositor.render(*window, 2);
        cairo_surface_flush(target);
        const int stride = cairo_image_surface_get_stride(target);
        int differing = 0, magenta = 0;
        for (int y = 0; y < 960; ++y) {
            auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target) + size_t(y) * stride);
            auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(whole) + size_t(y) * stride);
            for (int x = 0; x < 640; ++x) {
                differing += (a[x] & 0xffffff) != (b[x] & 0xffffff);
                magenta += (a[x] & 0xffffff) == 0xff00ff;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(magenta, 0);
    }
    cairo_surface_destroy(target);
}
