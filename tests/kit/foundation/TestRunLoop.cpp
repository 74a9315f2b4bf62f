#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace kit;
using namespace std::chrono_literals;

namespace {

struct LoopTest : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RunLoop loop { clock };
    MonotonicTime start = clock->now();

    double elapsed() const { return Seconds(clock->now() - start).count(); }
};

// Answers selectors by recording them with their argument.
class Receiver : public Object {
public:
    std::vector<std::string> received;
    std::vector<std::string> arguments; // class names, "" for none
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = [] {
            auto builder = ObjectClass::define<Receiver>("Receiver");
            for (const char* name : { "fireProgressTimer:", "initializePhotoProcessingThread" })
                builder.selector(name, [name](Receiver& r, Object* argument) {
                    r.received.emplace_back(name);
                    r.arguments.emplace_back(argument ? argument->className() : "");
                });
            return ObjectClass(builder);
        }();
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
};

}

TEST_F(LoopTest, FiresInDueOrderWithTiesInSchedulingOrderAtTheirDueTimes)
{
    Object target;
    std::vector<std::pair<std::string, double>> fired;
    auto note = [&](std::string name) { return [&, name] { fired.emplace_back(name, elapsed()); }; };
    loop.perform(target, "c", 0.3s, note("c"));
    loop.perform(target, "a1", 0.1s, note("a1"));
    auto timer = loop.scheduleTimer(0.2s, false, [&](Timer&) { fired.emplace_back("timer", elapsed()); });
    loop.perform(target, "b", 0.2s, note("b"));
    loop.perform(target, "a2", 0.1s, note("a2"));

    loop.advance(1s);

    std::vector<std::pair<std::string, double>> expected { { "a1", 0.1 }, { "a2", 0.1 }, { "timer", 0.2 }, { "b", 0.2 },
        { "c", 0.3 } };
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first) << i;
        EXPECT_NEAR(fired[i].second, expected[i].second, 1e-9) << i;
    }
    EXPECT_NEAR(elapsed(), 1.0, 1e-9);
    EXPECT_FALSE(loop.nextDueTime());
}

TEST_F(LoopTest, EntriesScheduledWhileFiringFireWithinTheSameAdvance)
{
    Object target;
    std::vector<std::pair<std::string, double>> fired;
    loop.perform(target, "first", 0.1s, [&] {
        fired.emplace_back("first", elapsed());
        loop.perform(target, "chained", 0.1s, [&] {
            fired.emplace_back("chained", elapsed());
            loop.perform(target, "late", 0.2s, [&] { fired.emplace_back("late", elapsed()); });
        });
        loop.perform(target, "now", 0s, [&] { fired.emplace_back("now", elapsed()); });
    });

    loop.advance(0.25s);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, "first");
    EXPECT_EQ(fired[1].first, "now");
    EXPECT_NEAR(fired[1].second, 0.1, 1e-9);
    EXPECT_EQ(fired[2].first, "chained");
    EXPECT_NEAR(fired[2].second, 0.2, 1e-9);

    loop.advance(0.2s);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3].first, "late");
    EXPECT_NEAR(fired[3].second, 0.4, 1e-9);
}

TEST_F(LoopTest, RepeatingTimerKeepsItsCadenceAcrossUnevenAdvances)
{
    std::vector<double> ticks;
    auto timer = loop.scheduleTimer(1s, true, [&](Timer&) { ticks.push_back(elapsed()); });
    for (auto step : { 0.5s, 0.7s, 0.05s, 1.5s, 0.25s, 2.0s })
        loop.advance(step);
    ASSERT_EQ(ticks.size(), 5u);
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i], double(i + 1), 1e-9);
    EXPECT_TRUE(timer->isValid());
}

TEST_F(LoopTest, RepeatingTimerSkipsFiresMissedWhileTheLoopWasLate)
{
    std::vector<double> ticks;
    auto timer = loop.scheduleTimer(1s, true, [&](Timer&) { ticks.push_back(elapsed()); });
    clock->set(start + std::chrono::milliseconds(3500));
    EXPECT_EQ(loop.runDue(), 1u);
    ASSERT_TRUE(loop.nextDueTime());
    EXPECT_NEAR(Seconds(*loop.nextDueTime() - start).count(), 4.0, 1e-9);
}

TEST_F(LoopTest, OneShotTimerFiresOnceAndIsThenInvalid)
{
    int count = 0;
    auto timer = loop.scheduleTimer(0.5s, false, [&](Timer&) { ++count; });
    loop.advance(3s);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(LoopTest, TimerStopsWhenInvalidatedOrWhenItsLastHandleIsDropped)
{
    struct Case {
        const char* name;
        int stopAtTick; // the tick at which the callback stops the timer; 0: stopped before the first
        bool byDroppingHandle;
        int expectedTicks;
    };
    const Case cases[] = {
        { "invalidate before the first tick", 0, false, 0 },
        { "drop the handle before the first tick", 0, true, 0 },
        { "invalidate inside the third tick", 3, false, 3 },
        { "drop the handle inside the third tick", 3, true, 3 },
    };
    for (const auto& c : cases) {
        int ticks = 0;
        std::shared_ptr<Timer> timer;
        timer = loop.scheduleTimer(1s, true, [&](Timer& t) {
            ++ticks;
            if (ticks != c.stopAtTick)
                return;
            if (c.byDroppingHandle)
                timer = nullptr;
            else
                t.invalidate();
            EXPECT_EQ(t.interval(), 1s) << c.name; // still alive inside its own callback
        });
        if (c.stopAtTick == 0) {
            if (c.byDroppingHandle)
                timer = nullptr;
            else
                timer->invalidate();
        }
        loop.advance(10s);
        EXPECT_EQ(ticks, c.expectedTicks) << c.name;
        EXPECT_FALSE(loop.nextDueTime()) << c.name;
        timer = nullptr;
    }
}

TEST_F(LoopTest, TimerCallbackThatHoldsItsOwnHandleIsReleasedWhenInvalidated)
{
    int ticks = 0;
    std::weak_ptr<Timer> weak;
    {
        auto timer = loop.scheduleTimer(1s, true, [&ticks](Timer&) { ++ticks; });
        // A cycle: the callback below owns the handle.
        auto self = timer;
        auto cyclic = loop.scheduleTimer(1s, false, [self](Timer&) { self->invalidate(); });
        weak = timer;
        loop.advance(1s);
        cyclic = nullptr;
    }
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(LoopTest, CancellationByTargetOrByTargetAndSelector)
{
    struct Case {
        const char* name;
        const char* selector; // null: cancel every request of the first target
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "by target", nullptr, { "other:a" } },
        { "by target and selector", "b", { "first:a", "first:a", "other:a" } },
        { "a selector with no request", "zzz", { "first:a", "first:b", "first:a", "other:a" } },
    };
    for (const auto& c : cases) {
        Object first;
        Object other;
        std::vector<std::string> fired;
        auto request = [&](Object& target, const char* who, const char* selector, Seconds delay) {
            loop.perform(target, selector, delay,
                [&fired, who, selector] { fired.push_back(std::string(who) + ":" + selector); });
        };
        request(first, "first", "a", 0.1s);
        request(first, "first", "b", 0.2s);
        request(first, "first", "a", 0.3s);
        request(other, "other", "a", 0.4s);
        if (c.selector)
            loop.cancelPreviousPerformRequests(first, c.selector);
        else
            loop.cancelPreviousPerformRequests(first);
        loop.advance(1s);
        EXPECT_EQ(fired, c.expected) << c.name;
        EXPECT_EQ(loop.pendingPerformCount(first), 0u);
    }
}

TEST_F(LoopTest, PendingPerformKeepsItsTargetAliveAndCancellationReleasesIt)
{
    std::weak_ptr<Object> firedTarget;
    std::weak_ptr<Object> cancelledTarget;
    bool fired = false;
    {
        auto a = std::make_shared<Object>();
        auto b = std::make_shared<Object>();
        firedTarget = a;
        cancelledTarget = b;
        loop.perform(*a, "go", 1s, [&] { fired = !firedTarget.expired(); });
        loop.perform(*b, "go", 1s, [] {});
        EXPECT_EQ(loop.pendingPerformCount(*a), 1u);
    }
    EXPECT_FALSE(firedTarget.expired());
    EXPECT_FALSE(cancelledTarget.expired());

    loop.cancelPreviousPerformRequests(*cancelledTarget.lock());
    EXPECT_TRUE(cancelledTarget.expired());

    loop.advance(1s);
    EXPECT_TRUE(fired);
    EXPECT_TRUE(firedTarget.expired());
}

TEST_F(LoopTest, TargetNotOwnedBySharedPointerIsNotRetained)
{
    int count = 0;
    {
        Object onStack;
        loop.perform(onStack, "go", 1s, [&] { ++count; });
        EXPECT_EQ(loop.pendingPerformCount(onStack), 1u);
        loop.cancelPreviousPerformRequests(onStack);
    }
    loop.advance(2s);
    EXPECT_EQ(count, 0);
}

TEST_F(LoopTest, CancellingFromInsideACallbackIsSafe)
{
    // `victim` is owned only by its pending requests; a timer's callback reaches it by a
    // plain pointer and cancels them all from inside the victim's own method.
    struct Victim : Object {
        RunLoop* loop = nullptr;
        int afterCancel = 0;
        void stopAll()
        {
            loop->cancelPreviousPerformRequests(*this);
            afterCancel = 42; // must still be alive here
        }
    };
    auto victim = std::make_shared<Victim>();
    victim->loop = &loop;
    std::weak_ptr<Victim> weak = victim;
    Victim* raw = victim.get();
    int victimFired = 0;
    loop.perform(*victim, "a", 0.5s, [&] { ++victimFired; });
    loop.perform(*victim, "b", 0.5s, [&] { ++victimFired; });
    victim = nullptr;

    Object self;
    int sameTargetFired = 0;
    loop.perform(self, "first", 0.2s, [&] {
        loop.cancelPreviousPerformRequests(self); // removes "second", due at the same time
        ++sameTargetFired;
    });
    loop.perform(self, "second", 0.2s, [&] { ++sameTargetFired; });

    auto timer = loop.scheduleTimer(0.3s, false, [&](Timer&) {
        raw->stopAll();
        EXPECT_EQ(raw->afterCancel, 42);
        EXPECT_FALSE(weak.expired());
    });
    loop.advance(1s);
    EXPECT_EQ(sameTargetFired, 1);
    EXPECT_EQ(victimFired, 0);
    EXPECT_TRUE(weak.expired());
}

TEST_F(LoopTest, SelectorPerformSendsTheSelectorWithItsRetainedArgument)
{
    auto receiver = std::make_shared<Receiver>();
    auto argument = std::make_shared<StringObject>("new");
    std::weak_ptr<Object> weakArgument = argument;
    loop.perform(*receiver, "fireProgressTimer:", argument, 0.5s);
    loop.perform(*receiver, "initializePhotoProcessingThread", nullptr, 1s);
    argument = nullptr;
    EXPECT_FALSE(weakArgument.expired());

    loop.advance(0.5s);
    ASSERT_EQ(receiver->received.size(), 1u);
    EXPECT_EQ(receiver->received[0], "fireProgressTimer:");
    EXPECT_EQ(receiver->arguments[0], "NSString");
    EXPECT_TRUE(weakArgument.expired());

    loop.advance(0.5s);
    ASSERT_EQ(receiver->received.size(), 2u);
    EXPECT_EQ(receiver->arguments[1], "");

    LogCapture log;
    loop.perform(*receiver, "unknown", nullptr, 0s);
    loop.advance(0s);
    EXPECT_TRUE(log.contains("does not respond to unknown"));
}

TEST_F(LoopTest, PostFromAnotherThreadWakesABlockedWaitAndRunsInPostingOrder)
{
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&order, i] { order.push_back(i); });
    });
    while (order.size() < 100) {
        loop.waitForWork(std::nullopt);
        loop.runDue();
    }
    poster.join();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(LoopTest, WakeUpHandlerHearsOfEveryPostAndWake)
{
    std::atomic<int> calls { 0 };
    loop.setWakeUpHandler([&] { ++calls; });
    std::thread poster([&] {
        loop.post([] {});
        loop.wake();
    });
    poster.join();
    EXPECT_EQ(calls, 2);
    loop.setWakeUpHandler(nullptr);
    loop.post([] {});
    EXPECT_EQ(calls, 2);
}

TEST_F(LoopTest, WakeReleasesAWaitWithoutWork)
{
    std::thread waker([&] { loop.wake(); });
    loop.waitForWork(std::nullopt);
    waker.join();
    EXPECT_EQ(loop.runDue(), 0u);
}

TEST_F(LoopTest, RunOnAManualClockJumpsToEachEntryUntilStopped)
{
    Object target;
    std::vector<double> fired;
    loop.perform(target, "a", 2s, [&] { fired.push_back(elapsed()); });
    loop.perform(target, "stop", 5s, [&] {
        fired.push_back(elapsed());
        loop.stop();
    });
    loop.perform(target, "never", 9s, [&] { fired.push_back(elapsed()); });
    loop.run();
    EXPECT_EQ(fired, (std::vector<double> { 2.0, 5.0 }));
    EXPECT_TRUE(loop.isStopped());
}

TEST_F(LoopTest, StopFromAnotherThreadEndsRun)
{
    std::thread stopper([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    stopper.join();
    EXPECT_TRUE(loop.isStopped());
}

// Background work begun in a callback is waited for once that callback has returned, at
// the same virtual moment, before the entries due with it or after it.
TEST_F(LoopTest, OnTheManualClockBackgroundWorkIsFinishedBeforeAnythingElseFires)
{
    Object target;
    std::vector<std::string> events;
    std::thread worker;
    std::promise<void> go;
    std::atomic<bool> workDone { false };
    loop.perform(target, "start", 1s, [&] {
        worker = std::thread([&, started = go.get_future()]() mutable {
            started.wait();
            workDone = true;
        });
        loop.finishBeforeTimeMoves([&] {
            events.push_back("settle at " + std::to_string(elapsed()));
            go.set_value();
            worker.join();
        });
        events.push_back("started");
    });
    loop.perform(target, "same moment", 1s, [&] { events.push_back(workDone ? "done" : "not done"); });
    loop.perform(target, "later", 1.5s, [&] { events.push_back("later"); });
    loop.advance(2s);
    EXPECT_EQ(events, (std::vector<std::string> { "started", "settle at 1.000000", "done", "later" }));

    // Outside a callback the wait is at once; on a real clock there is nothing to wait for.
    int waits = 0;
    loop.finishBeforeTimeMoves([&] { ++waits; });
    EXPECT_EQ(waits, 1);
    RunLoop real(std::make_shared<MonotonicClock>());
    real.finishBeforeTimeMoves([&] { ++waits; });
    real.runDue();
    EXPECT_EQ(waits, 1);
}

TEST(RunLoop, MainIsTheInstalledLoop)
{
    auto clock = std::make_shared<ManualClock>();
    auto loop = RunLoop::makeMain(clock);
    EXPECT_EQ(&RunLoop::main(), loop.get());
    EXPECT_EQ(&RunLoop::main().clock(), clock.get());
    auto other = std::make_shared<RunLoop>(std::make_shared<MonotonicClock>());
    RunLoop::setMain(other);
    EXPECT_EQ(&RunLoop::main(), other.get());
    EXPECT_FALSE(RunLoop::main().clock().isManual());
    RunLoop::setMain(nullptr);
}

TEST(RunLoop, RealClockRunDueFiresOnlyWhatIsDue)
{
    RunLoop loop(std::make_shared<MonotonicClock>());
    Object target;
    int now = 0;
    int later = 0;
    loop.perform(target, "now", 0s, [&] { ++now; });
    loop.perform(target, "later", 3600s, [&] { ++later; });
    loop.runDue();
    EXPECT_EQ(now, 1);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(loop.pendingPerformCount(target), 1u);
}
