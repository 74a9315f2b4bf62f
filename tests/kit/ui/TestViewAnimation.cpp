#include "kit/ui/View.h"
#include "kit/ui/ViewAnimator.h"

#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace kit;

namespace {

// An animation delegate that records its did-stop and will-start messages.
class Recorder : public Object {
public:
    struct Call {
        std::string selector;
        std::string identifier;
        bool finished;
        double at; // seconds since the fixture's start
    };

    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = [] {
            auto builder = ObjectClass::define<Recorder>("Recorder");
            for (const char* name : { "animationDidStop:", "animationWillStart:" })
                builder.selector(name, [name](Recorder& r, Object* argument) { r.record(name, argument); });
            return ObjectClass(builder);
        }();
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    void record(const char* selector, Object* argument)
    {
        auto* id = dynamic_cast<StringObject*>(argument);
        calls.push_back({ selector, id ? id->value() : "<none>", ViewAnimator::stoppingAnimationFinished(),
            Seconds(RunLoop::main().now() - start).count() });
        if (onCall)
            onCall(calls.back());
    }

    MonotonicTime start;
    std::vector<Call> calls;
    std::function<void(const Call&)> onCall;
};

class ViewAnimation : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        recorder = std::make_shared<Recorder>();
        recorder->start = loop->now();
        view = View::create({ 0, 0, 100, 100 });
    }
    void TearDown() override
    {
        view.reset();
        loop->advance(Seconds(10)); // let pending completions go before the loop does
    }

    void beginWithRecorder(std::string id, double duration)
    {
        View::beginAnimations(std::move(id));
        View::setAnimationDuration(Seconds(duration));
        View::setAnimationDelegate(recorder.get());
        View::setAnimationDidStopSelector("animationDidStop:");
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<View> view;
};

}

TEST_F(ViewAnimation, TheModelChangesAtOnceAndThePresentationFollowsTheCurve)
{
    view->setAlpha(0);
    View::beginAnimations("fade");
    View::setAnimationDuration(Seconds(1));
    View::setAnimationCurve(AnimationCurve::Linear);
    view->setAlpha(1);
    view->setCenter({ 150, 50 });
    View::commitAnimations();

    EXPECT_EQ(view->alpha(), 1);
    EXPECT_EQ(view->center(), (Point { 150, 50 }));
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0);
    EXPECT_TRUE(view->hasRunningAnimations());
    loop->advance(Seconds(0.25));
    EXPECT_NEAR(view->presentationAlpha(), 0.25, 1e-9);
    EXPECT_NEAR(view->presentationCenter().x, 75, 1e-9);
    loop->advance(Seconds(0.75));
    EXPECT_EQ(view->presentationAlpha(), 1);
    EXPECT_FALSE(view->hasRunningAnimations());
}

TEST_F(ViewAnimation, TheDefaultCurveEasesInAndOut)
{
    struct Case {
        double t;
        double low, high;
    };
    // The ease-in-ease-out Bézier (0.42, 0, 0.58, 1): slow at both ends, symmetric.
    Case cases[] = { { 0, 0, 0 }, { 0.1, 0.01, 0.03 }, { 0.25, 0.12, 0.14 }, { 0.5, 0.5, 0.5 }, { 0.75, 0.86, 0.88 },
        { 1, 1, 1 } };
    for (const auto& c : cases) {
        double y = applyAnimationCurve(AnimationCurve::EaseInOut, c.t);
        EXPECT_GE(y, c.low - 1e-9) << c.t;
        EXPECT_LE(y, c.high + 1e-9) << c.t;
    }
    view->setAlpha(0);
    View::beginAnimations();
    View::setAnimationDuration(Seconds(1));
    view->setAlpha(1);
    View::commitAnimations();
    loop->advance(Seconds(0.25));
    EXPECT_NEAR(view->presentationAlpha(), applyAnimationCurve(AnimationCurve::EaseInOut, 0.25), 1e-9);
}

TEST_F(ViewAnimation, ADelayHoldsTheOldPictureAndPostponesTheEnd)
{
    beginWithRecorder("late", 0.2);
    View::setAnimationDelay(Seconds(0.5));
    View::setAnimationCurve(AnimationCurve::Linear);
    view->setAlpha(0);
    View::commitAnimations();
    EXPECT_EQ(view->alpha(), 0);
    loop->advance(Seconds(0.4));
    EXPECT_EQ(view->presentationAlpha(), 1);
    loop->advance(Seconds(0.2));
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    loop->advance(Seconds(0.0999));
    EXPECT_TRUE(recorder->calls.empty());
    loop->advance(Seconds(0.0001));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_NEAR(recorder->calls[0].at, 0.7, 1e-9);
}

TEST_F(ViewAnimation, TheDidStopSelectorGetsTheIdentifierAndCanKeepAPulseGoing)
{
    // As the saving indicator does: each end starts the next swing, until told to stop.
    view->setAlpha(0);
    int swings = 0;
    recorder->onCall = [&](const Recorder::Call& call) {
        if (call.selector != "animationDidStop:" || ++swings > 3)
            return;
        beginWithRecorder("up", 1.0);
        view->setAlpha(view->alpha() == 1.0 ? 0.5 : 1.0);
        View::commitAnimations();
    };
    beginWithRecorder("start", 2.0);
    view->setAlpha(1);
    View::commitAnimations();
    loop->advance(Seconds(6));

    ASSERT_EQ(recorder->calls.size(), 4u);
    EXPECT_EQ(recorder->calls[0].identifier, "start");
    EXPECT_NEAR(recorder->calls[0].at, 2, 1e-9);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(recorder->calls[i].identifier, "up");
        EXPECT_NEAR(recorder->calls[i].at, 2 + double(i), 1e-9);
        EXPECT_TRUE(recorder->calls[i].finished);
    }
    EXPECT_EQ(view->alpha(), 0.5);
}

TEST_F(ViewAnimation, AReplacementStartsFromThePictureOrFromThePreviousTarget)
{
    for (bool fromCurrentState : { true, false }) {
        SCOPED_TRACE(fromCurrentState ? "from the current state" : "from the previous target");
        recorder->calls.clear();
        View::setAnimationsEnabled(true);
        view->setCenter({ 0, 0 });
        beginWithRecorder("first", 1.0);
        View::setAnimationCurve(AnimationCurve::Linear);
        view->setCenter({ 100, 0 });
        View::commitAnimations();
        loop->advance(Seconds(0.5));
        double replacedAt = Seconds(loop->now() - recorder->start).count();

        beginWithRecorder("second", 1.0);
        View::setAnimationCurve(AnimationCurve::Linear);
        View::setAnimationBeginsFromCurrentState(fromCurrentState);
        view->setCenter({ 100, 100 });
        View::commitAnimations();
        Point start = view->presentationCenter();
        EXPECT_NEAR(start.x, fromCurrentState ? 50 : 100, 1e-9);
        EXPECT_NEAR(start.y, 0, 1e-9);
        loop->advance(Seconds(0.5));
        EXPECT_NEAR(view->presentationCenter().x, fromCurrentState ? 75 : 100, 1e-9);
        EXPECT_NEAR(view->presentationCenter().y, 50, 1e-9);

        // The replaced one hears at once (the next turn) that it stopped unfinished.
        ASSERT_GE(recorder->calls.size(), 1u);
        EXPECT_EQ(recorder->calls[0].identifier, "first");
        EXPECT_FALSE(recorder->calls[0].finished);
        EXPECT_NEAR(recorder->calls[0].at, replacedAt, 1e-9);
        loop->advance(Seconds(0.5));
        ASSERT_EQ(recorder->calls.size(), 2u);
        EXPECT_EQ(recorder->calls[1].identifier, "second");
        EXPECT_TRUE(recorder->calls[1].finished);
        EXPECT_NEAR(recorder->calls[1].at - recorder->calls[0].at, 1.0, 1e-9);
    }
}

TEST_F(ViewAnimation, ABlockFinishesUnfinishedOnlyWhenOneOfItsChangesWasReplaced)
{
    beginWithRecorder("pair", 1.0);
    view->setAlpha(0);
    view->setCenter({ 10, 10 });
    View::commitAnimations();
    loop->advance(Seconds(0.5));
    view->setAlpha(0.5); // outside a block: jumps, and stops the alpha animation
    EXPECT_EQ(view->presentationAlpha(), 0.5);
    loop->advance(Seconds(0.1));
    EXPECT_TRUE(recorder->calls.empty()); // the centre is still moving
    loop->advance(Seconds(0.4));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_FALSE(recorder->calls[0].finished);
    EXPECT_NEAR(recorder->calls[0].at, 1.0, 1e-9);
}

TEST_F(ViewAnimation, NestedBlocksKeepTheirOwnSettingsAndStartAtTheOutermostCommit)
{
    auto other = View::create({ 0, 0, 10, 10 });
    beginWithRecorder("outer", 1.0);
    View::setAnimationCurve(AnimationCurve::Linear);
    view->setAlpha(0);
    beginWithRecorder("inner", 0.5); // inherits the linear curve
    other->setAlpha(0);
    View::commitAnimations();
    loop->advance(Seconds(0.3)); // nothing has started yet: the outer block is still open
    EXPECT_EQ(other->presentationAlpha(), 1);
    View::commitAnimations();
    loop->advance(Seconds(0.25));
    EXPECT_NEAR(view->presentationAlpha(), 0.75, 1e-9);
    EXPECT_NEAR(other->presentationAlpha(), 0.5, 1e-9);
    loop->advance(Seconds(1));
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_EQ(recorder->calls[0].identifier, "inner");
    EXPECT_NEAR(recorder->calls[0].at, 0.8, 1e-9);
    EXPECT_EQ(recorder->calls[1].identifier, "outer");
    EXPECT_NEAR(recorder->calls[1].at, 1.3, 1e-9);
}

TEST_F(ViewAnimation, BlocksWithNothingToAnimateStillReportTheirEnd)
{
    View::setAnimationsEnabled(false);
    beginWithRecorder("off", 1.0);
    view->setAlpha(0);
    View::commitAnimations();
    View::setAnimationsEnabled(true);
    EXPECT_EQ(view->presentationAlpha(), 0);
    EXPECT_TRUE(recorder->calls.empty()); // not from inside the commit
    loop->runDue();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].identifier, "off");
    EXPECT_TRUE(recorder->calls[0].finished);
}

TEST_F(ViewAnimation, TransformsTurnAndScaleThroughTheMiddle)
{
    View::beginAnimations();
    View::setAnimationDuration(Seconds(1));
    View::setAnimationCurve(AnimationCurve::Linear);
    view->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2).concat(AffineTransform::makeScale(3, 3)));
    View::commitAnimations();
    loop->advance(Seconds(0.5));
    AffineTransform expected = AffineTransform::makeRotation(std::numbers::pi / 4)
                                   .concat(AffineTransform::makeScale(2, 2));
    AffineTransform mid = view->presentationTransform();
    EXPECT_NEAR(mid.a, expected.a, 1e-9);
    EXPECT_NEAR(mid.b, expected.b, 1e-9);
    EXPECT_NEAR(mid.c, expected.c, 1e-9);
    EXPECT_NEAR(mid.d, expected.d, 1e-9);

    // A scale followed by a translation (the tip band's growth) interpolates each part.
    view->setTransform({});
    View::beginAnimations();
    View::setAnimationDuration(Seconds(1));
    View::setAnimationCurve(AnimationCurve::Linear);
    view->setTransform(AffineTransform::makeScale(1, 89).concat(AffineTransform::makeTranslation(0, -45)));
    View::commitAnimations();
    loop->advance(Seconds(0.5));
    mid = view->presentationTransform();
    EXPECT_NEAR(mid.d, 45, 1e-9);
    EXPECT_NEAR(mid.ty, -22.5, 1e-9);
}

TEST_F(ViewAnimation, AnAnimatedFrameMovesTheCentreAndResizesTheBounds)
{
    View::beginAnimations();
    View::setAnimationDuration(Seconds(1));
    View::setAnimationCurve(AnimationCurve::Linear);
    view->setFrame({ 0, 0, 200, 50 });
    View::commitAnimations();
    EXPECT_EQ(view->frame(), Rect(0, 0, 200, 50));
    loop->advance(Seconds(0.5));
    EXPECT_NEAR(view->presentationBounds().width(), 150, 1e-9);
    EXPECT_NEAR(view->presentationBounds().height(), 75, 1e-9);
    EXPECT_NEAR(view->presentationCenter().x, 75, 1e-9);
    EXPECT_NEAR(view->presentationCenter().y, 37.5, 1e-9);
}

TEST_F(ViewAnimation, AGoneDelegateOrViewIsNotCalled)
{
    {
        auto shortLived = std::make_shared<Recorder>();
        View::beginAnimations("x");
        View::setAnimationDuration(Seconds(1));
        View::setAnimationDelegate(shortLived.get());
        View::setAnimationDidStopSelector("animationDidStop:");
        view->setAlpha(0);
        View::commitAnimations();
    }
    loop->advance(Seconds(2)); // no call to the destroyed delegate (ASan would tell)

    auto doomed = View::create();
    beginWithRecorder("doomed", 1.0);
    doomed->setAlpha(0);
    View::commitAnimations();
    doomed.reset();
    loop->advance(Seconds(0.999));
    EXPECT_TRUE(recorder->calls.empty());
    loop->advance(Seconds(0.001)); // at the planned end, unfinished
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_FALSE(recorder->calls[0].finished);

    // A view may outlive the run loop its animation ran on.
    auto survivor = View::create();
    View::beginAnimations();
    survivor->setAlpha(0);
    View::commitAnimations();
    RunLoop::setMain(nullptr);
    loop.reset();
    survivor.reset();
    loop = RunLoop::makeMain(std::make_shared<ManualClock>());
}
