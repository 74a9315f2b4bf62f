#include "kit/ui/Layer.h"

#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit;

namespace {

class Recorder : public TransitionDelegate {
public:
    void animationDidStart(Transition& t) override { events.push_back(name(t) + " start"); }
    void animationDidStop(Transition& t, bool finished) override
    {
        events.push_back(name(t) + (finished ? " finished" : " cancelled"));
    }
    std::string name(const Transition& t) const
    {
        for (auto& [n, p] : named) {
            if (p == &t)
                return n;
        }
        return "?";
    }
    std::vector<std::pair<std::string, const Transition*>> named;
    std::vector<std::string> events;
};

class TransitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        view = View::create({ 0, 0, 100, 100 });
    }
    void TearDown() override
    {
        view.reset();
        loop->advance(Seconds(10));
    }

    std::shared_ptr<Transition> make(std::string name, double duration, TransitionType type = TransitionType::Push)
    {
        auto t = Transition::create();
        t->setType(type);
        t->setSubtype(TransitionSubtype::FromRight);
        t->setDuration(Seconds(duration));
        t->setTimingFunction(AnimationCurve::EaseInOut);
        t->setDelegate(&recorder);
        recorder.named.emplace_back(std::move(name), t.get());
        return t;
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<View> view;
    Recorder recorder;
};

using Events = std::vector<std::string>;

}

TEST_F(TransitionTest, StartsOnTheNextTurnAndStopsAfterItsDuration)
{
    auto t = make("a", 0.2);
    view->layer().addAnimation(t, "transitionViewAnimation");
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(t->state(), Transition::State::Pending);
    EXPECT_EQ(view->layer().animationForKey("transitionViewAnimation"), t);

    loop->runDue();
    EXPECT_EQ(recorder.events, Events { "a start" });
    EXPECT_EQ(t->state(), Transition::State::Running);
    loop->advance(Seconds(0.1));
    EXPECT_NEAR(t->progress(), 0.5, 1e-9); // ease-in-ease-out is symmetric about the middle
    loop->advance(Seconds(0.0999));
    EXPECT_EQ(recorder.events.size(), 1u);
    loop->advance(Seconds(0.0001));
    EXPECT_EQ(recorder.events, (Events { "a start", "a finished" }));
    EXPECT_EQ(view->layer().animationForKey("transitionViewAnimation"), nullptr);
}

TEST_F(TransitionTest, ASecondRequestBeforeTheFirstStartsCancelsTheFirst)
{
    view->layer().addAnimation(make("first", 0.2), "k");
    view->layer().addAnimation(make("second", 0.2), "k");
    loop->advance(Seconds(1));
    EXPECT_EQ(recorder.events, (Events { "first cancelled", "second start", "second finished" }));
}

TEST_F(TransitionTest, ReplacingOrRemovingARunningTransitionStopsItUnfinished)
{
    view->layer().addAnimation(make("first", 0.2), "k");
    loop->advance(Seconds(0.1));
    view->layer().addAnimation(make("second", 0.2), "k");
    view->layer().addAnimation(make("other key", 0.05), "j");
    loop->advance(Seconds(0.05));
    view->layer().removeAnimationForKey("k");
    loop->advance(Seconds(1));
    EXPECT_EQ(recorder.events,
        (Events { "first start", "first cancelled", "second start", "other key start", "other key finished",
            "second cancelled" }));
}

TEST_F(TransitionTest, DurationZeroStillReportsStartAndStop)
{
    auto t = make("instant", 0, TransitionType::Fade);
    view->layer().addAnimation(t, "k");
    EXPECT_TRUE(recorder.events.empty());
    loop->runDue();
    EXPECT_EQ(recorder.events, (Events { "instant start", "instant finished" }));
    EXPECT_EQ(t->progress(), 1);
}

TEST_F(TransitionTest, ALayerGoneWithItsViewCallsNoDelegateOfThatView)
{
    // The container as its own transitions' delegate, as a transition view is.
    struct Container : View, TransitionDelegate {
        using View::View;
        void animationDidStart(Transition&) override { ++calls; }
        void animationDidStop(Transition&, bool) override { ++calls; }
        int calls = 0;
    };
    auto container = std::make_shared<Container>(Rect { 0, 0, 10, 10 });
    auto first = Transition::create();
    first->setDelegate(container.get());
    auto second = Transition::create();
    second->setDelegate(container.get());
    container->layer().addAnimation(first, "k");
    container->layer().addAnimation(second, "k"); // the first's cancel notice is now pending
    container.reset();
    loop->advance(Seconds(1)); // nothing reaches the destroyed container (ASan would tell)
    EXPECT_EQ(first->state(), Transition::State::Stopped);
    EXPECT_EQ(second->state(), Transition::State::Stopped);
}
