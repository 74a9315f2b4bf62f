/*
 * Checks what a single thumbnail does with touches: tap, hold, drag and vertical move, and how its
 * frame is drawn. Touches go in through the fixture's down(), move(), moveTo() and up(), and the
 * manual clock decides between gestures, with 0.3 s as the limit for a tap and 0.5 s for the
 * enlargement. Results are read from the view's centre and transform, from the manager's fan-out
 * and selection, and from the delegate's counts. The times and distances lie just on either side
 * of each limit, so changing a limit breaks a test.
 */
#include "QuickViewFixture.h"

#include "kit/ui/ImageView.h"
#include "support/ViewCanvas.h"

using namespace quickview_test;
using kit::Point;
using kit::Seconds;

namespace {

// The newest of a docked stack at the right edge lies at (288.4, 360), 63.2 × 83.2 points.
constexpr Point dock { 288.4, 360 };

// Starts each test with a settled, folded stack of two at the right edge, where image 2 takes the
// touches.
class ThumbnailViewTest : public QuickViewFixture {
protected:
    void SetUp() override
    {
        // The base comes first, since shot() needs the manager and page it sets up.
        QuickViewFixture::SetUp();
        older = shot(1);
        newest = shot(2);
        settle();
    }
    std::shared_ptr<lumivane::ThumbnailView> older, newest;
};

TEST_F(ThumbnailViewTest, ThePictureSitsInsideAnEightPointMarginOnBlack)
{
    // The 300 × 400 picture and 8 points on each side make 316 × 416, which at scale 0.2 gives the
    // docked 63.2 × 83.2.
    EXPECT_EQ(newest->imageView()->frame(), (kit::Rect { 8, 8, 300, 400 }));
    EXPECT_EQ(newest->imageView()->backgroundColor(), kit::Color::blackColor());
    EXPECT_FALSE(newest->isOpaque());
    EXPECT_EQ(newest->imageIndex(), 2);
}

TEST_F(ThumbnailViewTest, AQuickTapTogglesTheFanOutAndATouchClosesTheTabAtItsHeight)
{
    int hides = delegate.hides;
    down(dock);
    EXPECT_EQ(manager->getSelectedImage(), newest.get());
    EXPECT_EQ(delegate.hides, hides + 1);
    // The delegate is told the thumbnail's height once, at touch-down and not at the lift.
    EXPECT_EQ(delegate.moves, (std::vector<float> { 360 }));
    loop->advance(Seconds(0.29));
    up(dock);
    EXPECT_TRUE(manager->getFanout());
    settle();
    EXPECT_NEAR(older->center().y, 360 - 84.2, 1e-9);

    // Fanned out, an older thumbnail takes touches too, but a tap on it toggles nothing.
    down({ dock.x, 360 - 84.2 });
    // The newest would fold the stack with this same quick tap; the older one is just selected.
    up({ dock.x, 360 - 84.2 });
    EXPECT_EQ(manager->getSelectedImage(), older.get());
    EXPECT_TRUE(manager->getFanout());

    down(dock);
    // The stack is fanned out here, so a lift wrongly taken as a tap would show by folding it.
    loop->advance(Seconds(0.31));
    up(dock);
    EXPECT_TRUE(manager->getFanout()) << "a lift after 0.3 s is no tap";
}

TEST_F(ThumbnailViewTest, HoldingHalfASecondEnlargesUntilTheLiftThenTheStackIsBackInOrder)
{
    down(dock);
    loop->advance(Seconds(0.49));
    EXPECT_EQ(newest->transform(), manager->smallTransform());
    // This brings the hold to exactly 0.5 s.
    loop->advance(Seconds(0.01));
    EXPECT_EQ(newest->transform(), kit::AffineTransform::makeScale(1, 1));
    // The transform and centre take their final values at once; the growth shows in the
    // presentation values below.
    EXPECT_EQ(newest->center(), manager->fullCenter());
    loop->advance(Seconds(0.05));
    EXPECT_GT(newest->presentationTransform().a, 0.2) << "grows in 0.1 s";
    EXPECT_LT(newest->presentationTransform().a, 1.0);
    loop->advance(Seconds(1));
    up(dock);
    EXPECT_FALSE(manager->getFanout()) << "a hold is no tap";
    EXPECT_EQ(newest->transform(), manager->smallTransform());
    EXPECT_EQ(newest->center(), dock);
    // Puts the older view in front while the newest still shrinks, so that there is a wrong order
    // for the end of the animation to put right.
    page->bringSubviewToFront(older.get());
    loop->advance(Seconds(0.31));
    EXPECT_EQ(page->subviews().back(), newest) << "the shrink's end restores the order";
}

TEST_F(ThumbnailViewTest, OnlyADragLiftedMoreThan160PointsAwayOpensTheTab)
{
    manager->setDockSide(0);
    settle();
    const Point left { 31.6, 360 };
    struct Case {
        double dx;
        int shows;
    };
    // Exactly 160 points must not open the tab, in either direction; 160.5 must. From the left
    // dock that is a drag from 31.6 to 192.1, from the right one from 288.4 to 127.9.
    for (auto c : std::vector<Case> { { 160, 0 }, { 160.5, 1 }, { -160, 0 }, { -160.5, 1 } }) {
        SCOPED_TRACE(c.dx);
        int before = delegate.shows;
        Point start = c.dx > 0 ? left : Point { 200, 360 };
        if (c.dx < 0) {
            // A thumbnail docked at the right, dragged to the left.
            manager->setDockSide(1);
            settle();
            start = dock;
        }
        down(start);
        Point end = moveTo(start, { start.x + c.dx, 360 });
        EXPECT_TRUE(newest->isDragging());
        EXPECT_EQ(newest->center(), (Point { end.x, 360 })) << "follows the finger at its height";
        // Waits past the 0.5 s at which a still finger would have enlarged the view.
        loop->advance(Seconds(0.6));
        EXPECT_EQ(newest->transform(), manager->smallTransform()) << "a drag prevents the enlargement";
        up(end);
        EXPECT_EQ(delegate.shows - before, c.shows);
        EXPECT_FALSE(manager->getFanout()) << "a drag is no tap";
        // The view has to be back in its dock before the next case touches it there.
        settle();
        EXPECT_EQ(newest->center(), manager->smallCenterForPreview(newest.get()));
        if (c.dx < 0) {
            manager->setDockSide(0);
            settle();
        }
    }
}

TEST_F(ThumbnailViewTest, TheDragThresholdIsAQuarterOfTheCurrentWidth)
{
    // Docked: 63.2 points wide, so more than 15.8 points start a drag.
    down(dock);
    // 63.2 / 4 = 15.8, so 15.5 points are too few and 16 are enough.
    moveTo(dock, { dock.x - 15.5, 360 });
    EXPECT_FALSE(newest->isDragging());
    move({ dock.x - 16, 360 });
    EXPECT_TRUE(newest->isDragging());
    up({ dock.x - 16, 360 });
    settle();

    // Enlarged: 316 points wide, so more than 79 points.
    down(dock);
    loop->advance(Seconds(0.5));
    // 316 / 4 = 79, so 78.5 points are too few and 79.5 are enough. The width counts as it is at
    // the time, so the same finger movement that drags a docked thumbnail leaves an enlarged one
    // still.
    moveTo(dock, { dock.x - 78.5, 360 });
    EXPECT_FALSE(newest->isDragging());
    move({ dock.x - 79.5, 360 });
    EXPECT_TRUE(newest->isDragging());
    EXPECT_EQ(newest->transform(), manager->smallTransform()) << "shown small at once";
    EXPECT_EQ(newest->center(), (Point { dock.x - 79.5, 360 }));
    up({ dock.x - 79.5, 360 });
}

TEST_F(ThumbnailViewTest, AVerticalMoveCancelsFollowsTheFingerAndAQuickLiftStillToggles)
{
    down(dock);
    // The vertical limit is 15 points and belongs to the cancel, not the drag: 375 is on it and
    // 375.5 beyond.
    moveTo(dock, { dock.x, 375 });
    EXPECT_EQ(newest->center(), dock) << "15 points is still within";
    move({ dock.x - 3, 375.5 });
    EXPECT_EQ(newest->center(), (Point { dock.x - 3, 360 })) << "drops at the finger's x, its old height";
    move({ dock.x - 4, 376 });
    EXPECT_EQ(newest->center(), (Point { dock.x - 4, 360 })) << "every move beyond repeats it";
    // center() already has the end value, so the running animation is what shows that the drop is
    // not a jump.
    EXPECT_TRUE(newest->hasRunningAnimations());
    loop->advance(Seconds(0.1));
    // 20 points sideways would start a drag on a fresh touch, but a cancelled one starts none.
    move({ dock.x - 20, 365 });
    EXPECT_EQ(newest->center(), (Point { dock.x - 4, 360 })) << "back within 15 points: ignored";
    EXPECT_FALSE(newest->isDragging());
    loop->advance(Seconds(0.5));
    EXPECT_EQ(newest->transform(), manager->smallTransform()) << "the enlargement was cancelled";
    up({ dock.x - 20, 365 });
    EXPECT_FALSE(manager->getFanout()) << "lifted after 0.3 s";

    // A cancel lifted within 0.3 s of the touch-down is still a tap.
    settle();
    // The clock does not move between touch-down and lift, so the lift counts as a tap even though
    // the vertical move has cancelled the enlargement.
    down(dock);
    move({ dock.x, 380 });
    up({ dock.x, 380 });
    EXPECT_TRUE(manager->getFanout());
    EXPECT_EQ(delegate.shows, 0);
}

TEST_F(ThumbnailViewTest, AnOlderThumbnailOfAFoldedStackIgnoresTheTouch)
{
    // Selects the newest first, so that a touch wrongly taken by the older one would change the
    // selection.
    manager->setSelectedImage(newest.get());
    int hides = delegate.hides;
    // The older one shows 15 points above the newest's top edge.
    ASSERT_EQ(window->hitTest({ dock.x, 310 }, nullptr), older.get());
    down({ dock.x, 310 });
    up({ dock.x, 310 });
    loop->advance(Seconds(1));
    EXPECT_EQ(manager->getSelectedImage(), newest.get());
    EXPECT_EQ(delegate.hides, hides);
    EXPECT_FALSE(manager->getFanout());
    EXPECT_EQ(older->transform(), manager->smallTransform());
}

TEST_F(ThumbnailViewTest, AViewThatStopsBeingTheNewestDropsItsEnlargement)
{
    down(dock);
    loop->advance(Seconds(0.5));
    EXPECT_EQ(newest->center(), manager->fullCenter());
    // The shot arrives while the finger still holds the enlarged view, which must shrink without
    // waiting for the lift.
    auto third = shot(3);
    EXPECT_FALSE(newest->isActive());
    EXPECT_EQ(newest->transform(), manager->smallTransform());
    // As the middle one of three, it now belongs at y 353.
    EXPECT_EQ(newest->center(), manager->smallCenterForPreview(newest.get()));
    up(dock);
}

TEST_F(ThumbnailViewTest, TheFrameIsATranslucentGreyRoundedRectangleAroundThePicture)
{
    // The canvas has the view's full size, so a pixel is a point in the view's own coordinates.
    test_support::ViewCanvas canvas(316, 416);
    canvas.draw(*newest);
    auto alphaAt = [&](int x, int y) { return canvas.pixel(x, y)[3]; };
    // Grey at 0.7 over its own shadow, from 4 points outside the picture.
    for (auto [x, y] : std::vector<std::pair<int, int>> { { 158, 6 }, { 158, 200 }, { 5, 200 } }) {
        // 0.7 × 255 is 178.5; the shadow beneath may add to it, up to about 217. An opaque picture
        // at (158, 200) would break the upper limit, so this looks at the frame's own drawing.
        EXPECT_GT(alphaAt(x, y), 0.7 * 255 - 3) << x << "," << y;
        EXPECT_LT(alphaAt(x, y), 0.85 * 255) << x << "," << y;
    }
    EXPECT_LT(alphaAt(4, 4), 0.7 * 255 - 20) << "a rounded corner";
    EXPECT_LT(alphaAt(158, 1), 60) << "only a soft shadow beyond";
}

}
