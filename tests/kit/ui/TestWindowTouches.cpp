#include "kit/ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace kit;

namespace {

struct Delivery {
    std::string phase;
    View* receiver;
    std::vector<int> touches; // finger ids passed in
    size_t allTouches;
    std::vector<View*> touchViews;
};

// Records what it receives; optionally passes it on as the default does.
class RecordingView : public View {
public:
    RecordingView(Rect frame, std::vector<Delivery>& log, bool passOn = false)
        : View(frame)
        , log_(log)
        , passOn_(passOn)
    {
    }

    void touchesBegan(const TouchSet& t, const Event& e) override
    {
        record("began", t, e);
        if (passOn_)
            View::touchesBegan(t, e);
    }
    void touchesMoved(const TouchSet& t, const Event& e) override
    {
        record("moved", t, e);
        if (passOn_)
            View::touchesMoved(t, e);
    }
    void touchesEnded(const TouchSet& t, const Event& e) override
    {
        record("ended", t, e);
        if (passOn_)
            View::touchesEnded(t, e);
    }
    void touchesCancelled(const TouchSet& t, const Event& e) override
    {
        record("cancelled", t, e);
        if (passOn_)
            View::touchesCancelled(t, e);
    }

    TouchSet lastTouches;

private:
    void record(const char* phase, const TouchSet& touches, const Event& event)
    {
        Delivery d { phase, this, {}, event.allTouches().size(), {} };
        for (auto& t : touches) {
            d.touches.push_back(t->identifier());
            d.touchViews.push_back(t->view());
        }
        log_.push_back(d);
        lastTouches = touches;
    }
    std::vector<Delivery>& log_;
    bool passOn_;
};

class WindowTouches : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create({ 0, 0, 320, 480 });
        left = std::make_shared<RecordingView>(Rect { 0, 0, 160, 480 }, log);
        right = std::make_shared<RecordingView>(Rect { 160, 0, 160, 480 }, log);
        window->addSubview(left);
        window->addSubview(right);
    }

    MonotonicTime at(double seconds) { return MonotonicTime(std::chrono::milliseconds(int64_t(seconds * 1000))); }

    std::vector<Delivery> log;
    std::shared_ptr<Window> window;
    std::shared_ptr<RecordingView> left, right;
};

}

TEST_F(WindowTouches, ATouchBelongsToTheViewItLandedInForItsWholeLife)
{
    window->sendTouch(1, TouchPhase::Began, { 10, 10 }, at(0));
    window->sendTouch(1, TouchPhase::Moved, { 300, 10 }, at(0.1)); // over the right view now
    std::weak_ptr<View> weakLeft = left;
    left->removeFromSuperview();
    left.reset(); // the touch keeps its view alive until it lifts
    ASSERT_FALSE(weakLeft.expired());
    window->sendTouch(1, TouchPhase::Ended, { 300, 20 }, at(0.2));
    ASSERT_EQ(log.size(), 3u);
    for (auto& d : log)
        EXPECT_EQ(d.receiver, log[0].receiver);
    EXPECT_EQ(log[1].phase, "moved");
    EXPECT_EQ(log[2].phase, "ended");
    EXPECT_TRUE(weakLeft.expired());
}

TEST_F(WindowTouches, AViewThatDoesNotHandleATouchPassesItToItsSuperview)
{
    auto plain = View::create({ 10, 10, 50, 50 });
    left->addSubview(plain);
    window->sendTouch(1, TouchPhase::Began, { 20, 20 }, at(0));
    window->sendTouch(1, TouchPhase::Cancelled, { 20, 20 }, at(0.1));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].receiver, left.get());
    EXPECT_EQ(log[0].touchViews, std::vector<View*> { plain.get() }); // the touch's view is still the hit one
    EXPECT_EQ(log[1].phase, "cancelled");
}

TEST_F(WindowTouches, TouchesGoOnlyToViewsThatTakeThem)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        View* expected;
    };
    auto cover = std::make_shared<RecordingView>(Rect { 0, 0, 320, 480 }, log);
    window->addSubview(cover);
    Case cases[] = {
        { "the front view", [] {}, cover.get() },
        { "a hidden view", [&] { cover->setHidden(true); }, left.get() },
        { "alpha below 0.01", [&] { cover->setAlpha(0.005); }, left.get() },
        { "interaction off", [&] { cover->setUserInteractionEnabled(false); }, left.get() },
        { "the window's interaction off", [&] { window->setUserInteractionEnabled(false); }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        c.change();
        window->sendTouch(1, TouchPhase::Began, { 50, 50 }, at(0));
        window->sendTouch(1, TouchPhase::Ended, { 50, 50 }, at(0.05));
        if (!c.expected) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[0].receiver, c.expected);
            EXPECT_EQ(log[1].receiver, c.expected);
        }
        cover->setHidden(false);
        cover->setAlpha(1);
        cover->setUserInteractionEnabled(true);
        window->setUserInteractionEnabled(true);
    }
}

TEST_F(WindowTouches, TheEventCountsEveryTouchDownIncludingThoseEndingNow)
{
    left->setMultipleTouchEnabled(true);
    window->sendTouch(1, TouchPhase::Began, { 10, 10 }, at(0));
    window->sendTouch(2, TouchPhase::Began, { 100, 10 }, at(0.1));
    window->sendTouch(1, TouchPhase::Moved, { 12, 10 }, at(0.2));
    window->sendTouches({ { 1, TouchPhase::Ended, { 12, 10 } }, { 2, TouchPhase::Ended, { 100, 10 } } }, at(0.3));
    window->sendTouch(3, TouchPhase::Began, { 10, 10 }, at(2));

    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].allTouches, 1u);
    EXPECT_EQ(log[1].touches, std::vector<int> { 2 });
    EXPECT_EQ(log[1].allTouches, 2u);
    EXPECT_EQ(log[2].touches, std::vector<int> { 1 }); // the other finger is stationary
    EXPECT_EQ(log[2].allTouches, 2u);
    EXPECT_EQ(log[3].phase, "ended");
    EXPECT_EQ(log[3].touches, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(log[3].allTouches, 2u);
    EXPECT_EQ(log[4].allTouches, 1u);
}

TEST_F(WindowTouches, FingersOnDifferentViewsAreDeliveredSeparatelyInOneEvent)
{
    window->sendTouches({ { 1, TouchPhase::Began, { 10, 10 } }, { 2, TouchPhase::Began, { 200, 10 } } }, at(0));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].receiver, left.get());
    EXPECT_EQ(log[0].touches, std::vector<int> { 1 });
    EXPECT_EQ(log[1].receiver, right.get());
    EXPECT_EQ(log[1].touches, std::vector<int> { 2 });
    EXPECT_EQ(log[0].allTouches, 2u);
}

TEST_F(WindowTouches, AViewWithoutMultipleTouchGetsOnlyTheFirstFinger)
{
    window->sendTouch(1, TouchPhase::Began, { 10, 10 }, at(0));
    window->sendTouch(2, TouchPhase::Began, { 50, 10 }, at(0.1));
    window->sendTouch(2, TouchPhase::Moved, { 60, 10 }, at(0.2));
    window->sendTouch(1, TouchPhase::Moved, { 20, 10 }, at(0.3));
    window->sendTouch(2, TouchPhase::Ended, { 60, 10 }, at(0.4));
    window->sendTouch(1, TouchPhase::Ended, { 20, 10 }, at(0.5));
    ASSERT_EQ(log.size(), 3u);
    for (auto& d : log) {
        EXPECT_EQ(d.touches, std::vector<int> { 1 });
        EXPECT_EQ(d.allTouches, 1u);
    }
    // The finger id may be reused once lifted.
    window->sendTouch(2, TouchPhase::Began, { 50, 10 }, at(3));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].touches, std::vector<int> { 2 });
}

TEST_F(WindowTouches, QuickTapsAtOnePlaceCountUp)
{
    struct Case {
        double downAt;
        Point where;
        int expectedTapCount;
    };
    Case cases[] = {
        { 0.0, { 50, 50 }, 1 }, { 0.2, { 55, 52 }, 2 }, { 0.4, { 50, 50 }, 3 }, { 1.5, { 50, 50 }, 1 }, // too late
        { 1.7, { 150, 50 }, 1 }, // too far
    };
    for (const auto& c : cases) {
        window->sendTouch(1, TouchPhase::Began, c.where, at(c.downAt));
        ASSERT_FALSE(left->lastTouches.empty());
        EXPECT_EQ(left->lastTouches[0]->tapCount(), c.expectedTapCount) << "down at " << c.downAt;
        window->sendTouch(1, TouchPhase::Ended, c.where, at(c.downAt + 0.05));
    }
}

TEST_F(WindowTouches, LocationsAreGivenInAnyViewsCoordinates)
{
    auto inner = std::make_shared<RecordingView>(Rect { 20, 40, 100, 100 }, log);
    left->addSubview(inner);
    inner->setTransform(AffineTransform::makeScale(2, 2)); // centre (70, 90): covers −30…170, −10…190
    window->sendTouch(1, TouchPhase::Began, { 70, 90 }, at(0));
    window->sendTouch(1, TouchPhase::Moved, { 90, 100 }, at(0.1));
    ASSERT_EQ(log.back().receiver, inner.get());
    auto& touch = *inner->lastTouches[0];
    EXPECT_EQ(touch.locationInView(nullptr), (Point { 90, 100 }));
    EXPECT_EQ(touch.locationInView(inner.get()), (Point { 60, 55 }));
    EXPECT_EQ(touch.previousLocationInView(inner.get()), (Point { 50, 50 }));
    EXPECT_EQ(touch.locationInView(left.get()), (Point { 90, 100 }));
    EXPECT_EQ(touch.phase(), TouchPhase::Moved);
}

TEST(WindowWithoutSharedOwner, TakesTouchesOnItself)
{
    struct Catcher : Window {
        using Window::Window;
        void touchesBegan(const TouchSet&, const Event& e) override { count = e.allTouches().size(); }
        size_t count = 0;
    } window(Rect { 0, 0, 100, 100 });
    window.sendTouch(1, TouchPhase::Began, { 5, 5 }, MonotonicTime {});
    window.sendTouch(1, TouchPhase::Ended, { 5, 5 }, MonotonicTime {});
    EXPECT_EQ(window.count, 1u);
}
