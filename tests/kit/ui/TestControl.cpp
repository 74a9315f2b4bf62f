#include "kit/ui/Control.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit;

namespace {

// A target that records the selectors it is sent, with their senders.
class Target : public Object {
public:
    struct Call {
        std::string selector;
        Object* sender;
    };
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = [] {
            auto builder = ObjectClass::define<Target>("Target");
            for (const char* name : { "down:", "upInside:", "upOutside:", "enter:", "exit:", "cancel:", "first:",
                     "second:", "other:", "behind:" })
                builder.selector(name, [name](Target& t, Object* sender) {
                    t.calls.push_back({ name, sender });
                    if (t.onCall)
                        t.onCall(name);
                });
            return ObjectClass(builder);
        }();
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
    std::vector<std::string> selectors() const
    {
        std::vector<std::string> out;
        for (auto& call : calls)
            out.push_back(call.selector);
        return out;
    }
    std::vector<Call> calls;
    std::function<void(std::string_view)> onCall;
};

class ControlTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        window = Window::create({ 0, 0, 320, 480 });
        control = Control::create({ 100, 100, 60, 40 });
        window->addSubview(control);
        control->addTarget(&target, "down:", ControlEvent::TouchDown);
        control->addTarget(&target, "upInside:", ControlEvent::TouchUpInside);
        control->addTarget(&target, "upOutside:", ControlEvent::TouchUpOutside);
        control->addTarget(&target, "cancel:", ControlEvent::TouchCancel);
    }

    void touch(TouchPhase phase, Point p) { window->sendTouch(1, phase, p, loop->now()); }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<Control> control;
    Target target;
};

}

TEST_F(ControlTracking, ReleaseInsideTheSlopSendsUpInsideAndBeyondItUpOutside)
{
    // The control spans x 100…160, y 100…140; the slop adds 70 points on every side.
    struct Case {
        Point release;
        const char* expected;
    } cases[] = {
        { { 130, 120 }, "upInside:" },
        { { 200, 120 }, "upInside:" }, // outside the bounds, within the slop
        { { 130, 30.5 }, "upInside:" }, // just within the slop above
        { { 231, 120 }, "upOutside:" },
        { { 130, 29 }, "upOutside:" },
    };
    for (auto& c : cases) {
        target.calls.clear();
        touch(TouchPhase::Began, { 130, 120 });
        EXPECT_TRUE(control->isHighlighted());
        touch(TouchPhase::Moved, c.release);
        touch(TouchPhase::Ended, c.release);
        EXPECT_FALSE(control->isHighlighted());
        ASSERT_EQ(target.calls.size(), 2u) << c.release.x << "," << c.release.y;
        EXPECT_EQ(target.calls[0].selector, "down:");
        EXPECT_EQ(target.calls[1].selector, c.expected) << c.release.x << "," << c.release.y;
        EXPECT_EQ(target.calls[1].sender, control.get());
    }
}

TEST_F(ControlTracking, DraggingOutAndBackTogglesTheHighlightAndReportsExitAndEnter)
{
    control->addTarget(&target, "exit:", ControlEvent::TouchDragExit);
    control->addTarget(&target, "enter:", ControlEvent::TouchDragEnter);
    touch(TouchPhase::Began, { 130, 120 });
    touch(TouchPhase::Moved, { 300, 120 });
    EXPECT_FALSE(control->isHighlighted());
    touch(TouchPhase::Moved, { 310, 120 });
    touch(TouchPhase::Moved, { 140, 120 });
    EXPECT_TRUE(control->isHighlighted());
    touch(TouchPhase::Ended, { 140, 120 });
    EXPECT_EQ(target.selectors(), (std::vector<std::string> { "down:", "exit:", "enter:", "upInside:" }));
}

TEST_F(ControlTracking, ACancelledTouchUnhighlightsAndSendsNoUpInside)
{
    touch(TouchPhase::Began, { 130, 120 });
    window->cancelAllTouches(loop->now());
    EXPECT_FALSE(control->isHighlighted());
    EXPECT_FALSE(control->isTracking());
    EXPECT_EQ(target.selectors(), (std::vector<std::string> { "down:", "cancel:" }));
}

TEST_F(ControlTracking, ADisabledControlLetsTouchesThroughToTheViewBehind)
{
    auto behind = Control::create({ 0, 0, 320, 480 });
    window->insertSubview(behind, 0);
    Target behindTarget;
    behind->addTarget(&behindTarget, "behind:", ControlEvent::TouchUpInside);
    control->setEnabled(false);
    EXPECT_EQ(control->state(), ControlState::Disabled);
    touch(TouchPhase::Began, { 130, 120 });
    touch(TouchPhase::Ended, { 130, 120 });
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(behindTarget.selectors(), (std::vector<std::string> { "behind:" }));
}

TEST(Control, TargetsAreAddedOnceAndRemovedBySelectorOrWhole)
{
    auto control = Control::create();
    Target a, b;
    control->addTarget(&a, "first:", ControlEvent::TouchUpInside);
    control->addTarget(&a, "first:", ControlEvent::TouchUpInside);
    control->addTarget(&a, "second:", ControlEvent::TouchUpInside | ControlEvent::ValueChanged);
    control->addTarget(&b, "other:", ControlEvent::TouchUpInside);
    int closureRuns = 0;
    control->addAction([&](Control&) { ++closureRuns; }, ControlEvent::TouchUpInside);

    control->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(a.selectors(), (std::vector<std::string> { "first:", "second:" }));
    EXPECT_EQ(b.selectors(), (std::vector<std::string> { "other:" }));
    EXPECT_EQ(closureRuns, 1);

    control->removeTarget(&a, "first:");
    control->removeTarget(&a, {}, ControlEvent::ValueChanged); // only the event
    EXPECT_EQ(control->actionsForTarget(&a, ControlEvent::AllEvents), (std::vector<std::string> { "second:" }));
    control->removeTarget(nullptr); // everything, closures included
    a.calls.clear();
    b.calls.clear();
    control->sendActionsForControlEvents(ControlEvent::AllEvents);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(closureRuns, 1);
    EXPECT_EQ(control->allControlEvents(), ControlEvent::None);
}

TEST(Control, AnActionMayRemoveTheControlAndOtherTargetsWhileItRuns)
{
    auto superview = View::create({ 0, 0, 100, 100 });
    std::weak_ptr<Control> weak;
    Target first, second;
    {
        auto control = Control::create({ 0, 0, 10, 10 });
        superview->addSubview(control);
        weak = control;
        control->addTarget(&first, "first:", ControlEvent::TouchUpInside);
        control->addTarget(&second, "second:", ControlEvent::TouchUpInside);
    }
    first.onCall = [&](std::string_view) {
        auto control = weak.lock();
        ASSERT_TRUE(control);
        control->removeTarget(&second);
        control->removeFromSuperview(); // the last owner goes, mid-dispatch
    };
    weak.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    EXPECT_TRUE(weak.expired());
}
