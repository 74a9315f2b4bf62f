// The page's place in a window of any size, and window positions mapped back to points.

#include "kit/presenters/PageFit.h"

#include <gtest/gtest.h>

using namespace kit;

TEST(PageFit, ThePageFitsCentredOnBlackAtAnyScale)
{
    struct Case {
        int width, height;
        PageFit fit;
    } cases[] = {
        { 320, 480, { 1, 0, 0, 320, 480 } },
        { 640, 960, { 2, 0, 0, 640, 960 } },
        // Wider than 2:3: bands left and right.
        { 1000, 960, { 2, 180, 0, 640, 960 } },
        // Taller: bands above and below (a phone's screen: the page spans the width).
        { 360, 760, { 1.125, 0, 110, 360, 540 } },
        // Fractional, rounded to whole pixels on the side that does not limit the scale.
        { 800, 720, { 1.5, 160, 0, 480, 720 } },
        { 501, 1000, { 501 / 320.0, 0, 124, 501, 752 } },
        // Degenerate windows still get a page of one pixel.
        { 0, 0, { 1 / 480.0, 0, 0, 1, 1 } },
    };
    for (const auto& c : cases) {
        PageFit fit = fitPage(c.width, c.height);
        EXPECT_DOUBLE_EQ(fit.scale, c.fit.scale) << c.width << "x" << c.height;
        EXPECT_EQ(fit.x, c.fit.x) << c.width << "x" << c.height;
        EXPECT_EQ(fit.y, c.fit.y) << c.width << "x" << c.height;
        EXPECT_EQ(fit.width, c.fit.width) << c.width << "x" << c.height;
        EXPECT_EQ(fit.height, c.fit.height) << c.width << "x" << c.height;
    }
}

TEST(PageFit, WindowPixelsMapThroughTheBandsAndTheScale)
{
    PageFit fit = fitPage(1000, 960); // scale 2, page from x = 180
    struct Case {
        double x, y;
        Point point;
    } cases[] = {
        { 180, 0, { 0, 0 } },
        { 820, 960, { 320, 480 } },
        { 500, 480, { 160, 240 } },
        // On a band: outside the page.
        { 100, 10, { -40, 5 } },
        { 900, 10, { 360, 5 } },
    };
    for (const auto& c : cases) {
        Point p = pagePointFromWindowPixels(fit, c.x, c.y);
        EXPECT_DOUBLE_EQ(p.x, c.point.x) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(p.y, c.point.y) << c.x << "," << c.y;
    }
    // A fractional scale with bands above and below.
    fit = fitPage(480, 800); // 1.5, page 480 × 720 from y = 40
    Point p = pagePointFromWindowPixels(fit, 240, 40 + 410 * 1.5);
    EXPECT_DOUBLE_EQ(p.x, 160);
    EXPECT_DOUBLE_EQ(p.y, 410);
}

TEST(PageFit, TheWindowOpensAtTheLargestWholeScaleOrSpansAPhonesWidth)
{
    struct Case {
        int width, height, largest;
        InitialWindow expected;
    } cases[] = {
        { 1920, 1080, 8, { 640, 960, 2 } },
        { 3840, 2160, 8, { 1280, 1920, 4 } },
        { 3840, 2160, 3, { 960, 1440, 3 } },
        { 640, 960, 8, { 640, 960, 2 } },
        // Smaller than the page: scale 1 still.
        { 300, 400, 8, { 320, 480, 1 } },
        // A phone: portrait, narrower than 2:3.
        { 360, 720, 8, { 360, 720, 1.125 } },
        { 720, 1440, 8, { 720, 1440, 2.25 } },
        { 0, 0, 8, { 320, 480, 1 } },
    };
    for (const auto& c : cases) {
        InitialWindow w = initialWindow(c.width, c.height, c.largest);
        EXPECT_EQ(w.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(w.height, c.expected.height) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(w.scale, c.expected.scale) << c.width << "x" << c.height;
    }
}
