#include "kit/ui/PageControl.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Window.h"
#include "support/ViewCanvas.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

// Brightness of the page control's drawing over black at one pixel a point.
struct Canvas : test_support::ViewCanvas {
    explicit Canvas(PageControl& control)
        : ViewCanvas(control, Color::blackColor())
    {
    }
    int brightness(Point p) const { return at(int(p.x), int(p.y)).g; }
};

}

TEST(PageControl, TheCurrentPageStaysWithinTheNumberOfPages)
{
    auto control = PageControl::create({ 0, 0, 320, 20 });
    struct Step {
        int pages; // -1: leave the count
        int page; // -99: leave the page
        int expectedPages, expectedPage;
    } steps[] = {
        { 3, -99, 3, 0 },
        { -1, 2, 3, 2 },
        { -1, 7, 3, 2 },
        { -1, -4, 3, 0 },
        { -1, 2, 3, 2 },
        { 2, -99, 2, 1 }, // fewer pages pull the current page in
        { 0, -99, 0, 0 },
        { -5, -99, 0, 0 },
    };
    for (auto& s : steps) {
        if (s.pages != -1)
            control->setNumberOfPages(s.pages);
        if (s.page != -99)
            control->setCurrentPage(s.page);
        EXPECT_EQ(control->numberOfPages(), s.expectedPages);
        EXPECT_EQ(control->currentPage(), s.expectedPage);
    }
}

TEST(PageControl, ATapStepsTowardItsSideAndReportsOnlyARealChange)
{
    auto loop = RunLoop::makeMain(std::make_shared<ManualClock>());
    auto window = Window::create({ 0, 0, 320, 480 });
    auto control = PageControl::create({ 0, 400, 320, 20 });
    window->addSubview(control);
    control->setNumberOfPages(3);
    int changes = 0;
    int pageSeenByAction = -1;
    control->addAction(
        [&](Control& c) {
            ++changes;
            pageSeenByAction = static_cast<PageControl&>(c).currentPage();
        },
        ControlEvent::ValueChanged);
    int finger = 0;
    auto tap = [&](double x) {
        ++finger;
        window->sendTouch(finger, TouchPhase::Began, { x, 410 }, loop->now());
        window->sendTouch(finger, TouchPhase::Ended, { x, 410 }, loop->now());
    };
    tap(50); // left of the middle on the first page: nothing to go back to
    EXPECT_EQ(control->currentPage(), 0);
    EXPECT_EQ(changes, 0);
    tap(250);
    EXPECT_EQ(control->currentPage(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pageSeenByAction, 1);
    tap(250);
    tap(250); // already on the last page
    EXPECT_EQ(control->currentPage(), 2);
    EXPECT_EQ(changes, 2);
}

TEST(PageControl, DotsAreCentredWithTheCurrentOneBrightest)
{
    auto control = PageControl::create({ 0, 0, 320, 20 });
    control->setNumberOfPages(3);
    control->setCurrentPage(1);
    // Three 7-point dots 9 points apart, centred: the middle one on the middle of the bounds.
    EXPECT_EQ(control->dotRect(1).center(), (Point { 160, 10 }));
    EXPECT_EQ(control->dotRect(0).center(), (Point { 144, 10 }));
    Canvas canvas(*control);
    int current = canvas.brightness(control->dotRect(1).center());
    int other = canvas.brightness(control->dotRect(2).center());
    EXPECT_GT(current, 250);
    EXPECT_GT(other, 50);
    EXPECT_LT(other, 110);
    EXPECT_EQ(canvas.brightness({ 152, 10 }), 0); // between dots

    control->setNumberOfPages(1);
    control->setHidesForSinglePage(true);
    EXPECT_EQ(Canvas(*control).brightness({ 160, 10 }), 0);
}
