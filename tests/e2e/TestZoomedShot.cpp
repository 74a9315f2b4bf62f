// A two-finger pinch on the shutter surface zooms; the shot taken afterwards is the centre
// of the camera's picture, cropped by the zoom the surface's label shows and scaled back up
// to the picture size.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

// The scene's one-pixel checker aliases under any resampling; it is left out of comparisons.
constexpr kit::Rect checkerArea { 60, 480, 440, 380 };

double channel(const kit::Image& image, double x, double y, int c)
{
    x = std::clamp(x, 0.0, image.width() - 1.0);
    y = std::clamp(y, 0.0, image.height() - 1.0);
    int x0 = int(x), y0 = int(y);
    int x1 = std::min(x0 + 1, image.width() - 1), y1 = std::min(y0 + 1, image.height() - 1);
    double fx = x - x0, fy = y - y0;
    auto at = [&](int px, int py) { return double(image.row(py)[px * 4 + c]); };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// Mean absolute difference between the zoomed shot and the unzoomed shot's centre crop for
// `zoom` (the crop's size truncated to whole pixels, as the renderer takes it), scaled up.
double zoomError(const kit::Image& unzoomed, const kit::Image& zoomed, double zoom)
{
    const int cropWidth = int(float(1600) / float(zoom)), cropHeight = int(float(1200) / float(zoom));
    const double left = (1600 - cropWidth) / 2, top = (1200 - cropHeight) / 2;
    const double sx = double(cropWidth) / zoomed.width(), sy = double(cropHeight) / zoomed.height();
    double total = 0;
    long count = 0;
    for (int v = 0; v < zoomed.height(); v += 3) {
        for (int u = 0; u < zoomed.width(); u += 3) {
            double x = left + (u + 0.5) * sx - 0.5, y = top + (v + 0.5) * sy - 0.5;
            if (checkerArea.contains({ x, y }))
                continue;
            for (int c = 0; c < 3; ++c)
                total += std::fabs(channel(unzoomed, x, y, c) - zoomed.row(v)[u * 4 + c]);
            count += 3;
        }
    }
    return total / double(count);
}

TEST(ZoomedShot, PinchThenTapTakesTheCropTheZoomLabelShows)
{
    // The same gesture with zoom switched off takes as long, so both shots show the same
    // frame. A pinch lifts both fingers together: the tap after it only re-arms the surface.
    const auto point = CameraSession::facts().shutterPoint();
    const std::string centre = std::to_string(point.x) + " " + std::to_string(point.y);
    const std::string script = std::string(untilReady) + "pinch " + centre + " 40 240 1\nwait 0.8\ndump zoom.json\n"
        + CameraSession::tapShutter() + "wait 0.1\n" + CameraSession::tapShutter() + "wait 0.5\nwait-saved\nquit\n";
    CameraSession zooming, still;
    still.writeSettings({ { "ZoomMode", 1 } });
    auto zoomingRun = zooming.start(script);
    auto stillRun = still.start(script);
    ASSERT_EQ(zooming.finish(*zoomingRun).status, 0);
    ASSERT_EQ(still.finish(*stillRun).status, 0);
    ASSERT_EQ(zooming.shots(), std::vector<int> { 1 }) << readWholeFile(zooming.logFile());
    ASSERT_EQ(still.shots(), std::vector<int> { 1 }) << readWholeFile(still.logFile());

    auto zoom = shownZoom(json::parse(readWholeFile(zooming.file("zoom.json")), nullptr, false));
    auto noZoom = shownZoom(json::parse(readWholeFile(still.file("zoom.json")), nullptr, false));
    ASSERT_TRUE(zoom && noZoom);
    EXPECT_EQ(*noZoom, 1.0);
    // A 200-point spread from 1.0 lands well inside the range the gesture springs back to.
    EXPECT_GT(*zoom, 1.3);
    EXPECT_LE(*zoom, 3.0);

    auto zoomed = decodeFile(zooming.image(1));
    auto unzoomed = decodeFile(still.image(1));
    ASSERT_TRUE(zoomed && unzoomed);
    EXPECT_EQ(zoomed->width(), 1600);
    EXPECT_EQ(zoomed->height(), 1200);
    const double error = zoomError(*unzoomed, *zoomed, *zoom);
    EXPECT_LT(error, 5.0) << "the zoomed shot is not the centre crop for x " << *zoom;
    // The comparison tells zooms apart: a tenth off, or no zoom at all, is far worse.
    EXPECT_GT(zoomError(*unzoomed, *zoomed, *zoom - 0.1), 2 * error);
    EXPECT_GT(zoomError(*unzoomed, *zoomed, 1.0), 4 * error);
    EXPECT_EQ(exifComplaint(zooming.image(1)), "");
}

}
