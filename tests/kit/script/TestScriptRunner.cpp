#include "kit/script/ScriptRunner.h"

#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace kit;

namespace {

// Records every host call in order, with the virtual time at which it happened.
class RecordingHost : public ScriptHost {
public:
    struct Call {
        std::string what; // "touches", "advance", "volume up", "screenshot a.png", …
        std::vector<FingerChange> changes; // for "touches"
        double time { 0 }; // virtual time when the call was made
    };

    void touches(const std::vector<FingerChange>& changes) override { calls.push_back({ "touches", changes, now }); }
    void volume(bool up) override { record(up ? "volume up" : "volume down"); }
    void orientation(int o) override { record("orientation " + std::to_string(o)); }
    void memoryWarning() override { record("memory-warning"); }
    void resignActive() override { record("resign-active"); }
    void location(double lat, double lon, double acc) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "location %g %g %g", lat, lon, acc);
        record(text);
    }
    void locationFail() override { record("location-fail"); }
    void option(const std::string& name, int state) override { record("option " + name + " " + std::to_string(state)); }
    Result<void> screenshot(const std::string& path) override
    {
        record("screenshot " + path);
        if (failWrites)
            return makeError("could not write " + path + ": Permission denied");
        return {};
    }
    Result<void> dump(const std::string& path) override
    {
        record("dump " + path);
        return {};
    }
    void waitForShots() override { record("wait for shots"); }
    void waitSaved() override { record("wait-saved"); }
    void quit() override { record("quit"); }
    void advance(Seconds duration) override
    {
        calls.push_back({ "advance", {}, now });
        now += duration.count();
    }

    void record(std::string what) { calls.push_back({ std::move(what), {}, now }); }

    std::vector<Call> touchEvents() const
    {
        std::vector<Call> events;
        for (auto& call : calls) {
            if (call.what == "touches")
                events.push_back(call);
        }
        return events;
    }

    std::vector<Call> calls;
    double now { 0 };
    bool failWrites { false };
};

Script parsed(std::string_view text)
{
    auto script = parseScript(text);
    EXPECT_TRUE(script.ok()) << (script.ok() ? "" : script.error());
    return script.ok() ? script.releaseValue() : Script {};
}

RecordingHost runScript(std::string_view text)
{
    RecordingHost host;
    ScriptRunner runner(parsed(text), host);
    auto result = runner.run();
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return host;
}

}

TEST(ScriptRunner, TapIsDownAndUpAtOnePointWithinFiftyMilliseconds)
{
    auto host = runScript("tap 100 200");
    auto events = host.touchEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].changes, (std::vector<FingerChange> { { 0, TouchPhase::Began, { 100, 200 } } }));
    EXPECT_EQ(events[1].changes, (std::vector<FingerChange> { { 0, TouchPhase::Ended, { 100, 200 } } }));
    double held = events[1].time - events[0].time;
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 0.05);
    EXPECT_DOUBLE_EQ(host.now, ScriptRunner::tapDuration.count());
}

TEST(ScriptRunner, HoldAndWaitLetTheirTimePass)
{
    auto host = runScript("hold 5 6 0.7\nwait 1.5\nwait 0");
    auto events = host.touchEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].changes[0].phase, TouchPhase::Began);
    EXPECT_EQ(events[1].changes[0].phase, TouchPhase::Ended);
    EXPECT_EQ(events[1].changes[0].location, (Point { 5, 6 }));
    EXPECT_DOUBLE_EQ(events[1].time - events[0].time, 0.7);
    EXPECT_DOUBLE_EQ(host.now, 2.2);
}

TEST(ScriptRunner, DragMovesInStepsOfAtMostOnePointSpreadEvenlyOverItsTime)
{
    struct Case {
        const char* line;
        size_t moves;
    };
    const Case cases[] = {
        { "drag 10 10 13 14 1", 5 }, // length exactly 5
        { "drag 10 10 10 12.5 0.3", 3 }, // fractional length rounds up
        { "drag 0 0 -0.4 0 2", 1 }, // shorter than a point: one move
        { "drag 0 0 100 0 0", 100 }, // no time: all moves at once
    };
    for (auto& c : cases) {
        auto script = parsed(c.line);
        const ScriptCommand& command = script.commands.at(0);
        auto host = runScript(c.line);
        auto events = host.touchEvents();
        ASSERT_EQ(events.size(), c.moves + 2) << c.line;

        EXPECT_EQ(events.front().changes, (std::vector<FingerChange> { { 0, TouchPhase::Began, command.point } }))
            << c.line;
        EXPECT_EQ(events.back().changes, (std::vector<FingerChange> { { 0, TouchPhase::Ended, command.endPoint } }))
            << c.line;
        // The last move reaches the end point and the finger lifts there, at the drag's end.
        EXPECT_EQ(events[events.size() - 2].changes[0].location, command.endPoint) << c.line;
        double total = command.duration.count();
        EXPECT_NEAR(events.back().time, total, 1e-9) << c.line;
        EXPECT_NEAR(host.now, total, 1e-9) << c.line;

        for (size_t i = 1; i + 1 < events.size(); ++i) {
            ASSERT_EQ(events[i].changes.size(), 1u);
            EXPECT_EQ(events[i].changes[0].phase, TouchPhase::Moved);
            EXPECT_LE(distance(events[i].changes[0].location, events[i - 1].changes[0].location), 1 + 1e-9) << c.line;
            EXPECT_NEAR(events[i].time, total * double(i) / c.moves, 1e-9) << c.line << " move " << i;
        }
    }
}

TEST(ScriptRunner, DragOfNoLengthIsAHoldAtThePoint)
{
    auto host = runScript("drag 7 8 7 8 0.4");
    auto events = host.touchEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].changes[0].location, (Point { 7, 8 }));
    EXPECT_DOUBLE_EQ(events[1].time, 0.4);
}

TEST(ScriptRunner, PinchMovesTwoFingersAboutTheCentreTogether)
{
    struct Case {
        const char* line;
        size_t moves;
    };
    const Case cases[] = {
        { "pinch 160 240 40 50 0.5", 10 }, // apart
        { "pinch 160 240 120 20.5 1", 100 }, // together, fractional
        { "pinch 100 100 30 30 0.25", 0 }, // no change: placed, held, lifted
    };
    for (auto& c : cases) {
        const ScriptCommand command = parsed(c.line).commands.at(0);
        auto host = runScript(c.line);
        auto events = host.touchEvents();
        ASSERT_EQ(events.size(), c.moves + 2) << c.line;

        double previous = command.startDistance;
        for (size_t i = 0; i < events.size(); ++i) {
            auto& changes = events[i].changes;
            ASSERT_EQ(changes.size(), 2u) << c.line;
            TouchPhase expected = i == 0 ? TouchPhase::Began
                : i + 1 == events.size() ? TouchPhase::Ended
                                         : TouchPhase::Moved;
            EXPECT_EQ(changes[0].phase, expected);
            EXPECT_EQ(changes[1].phase, expected);
            EXPECT_EQ(changes[0].id, 0);
            EXPECT_EQ(changes[1].id, 1);
            // Horizontal, centred, left finger first.
            EXPECT_EQ(changes[0].location.y, command.point.y);
            EXPECT_EQ(changes[1].location.y, command.point.y);
            EXPECT_NEAR((changes[0].location.x + changes[1].location.x) / 2, command.point.x, 1e-9);
            double separation = changes[1].location.x - changes[0].location.x;
            if (i == 0) {
                EXPECT_DOUBLE_EQ(separation, command.startDistance) << c.line;
            }
            EXPECT_LE(std::abs(separation - previous), 1 + 1e-9) << c.line;
            previous = separation;
        }
        EXPECT_DOUBLE_EQ(previous, command.endDistance) << c.line;
        EXPECT_NEAR(events.back().time, command.duration.count(), 1e-9) << c.line;
    }
}

TEST(ScriptRunner, ScriptFingersKeepTheirIdsAndGesturesTakeFreeOnes)
{
    auto host = runScript("touch down 0 1 1\n"
                          "touch down 2 3 3\n"
                          "pinch 100 100 10 10 0\n"
                          "tap 50 50\n"
                          "touch move 2 4 4\n"
                          "touch up 0 1 1\n"
                          "touch up 2 4 4\n");
    auto events = host.touchEvents();
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].changes, (std::vector<FingerChange> { { 0, TouchPhase::Began, { 1, 1 } } }));
    EXPECT_EQ(events[2].changes[0].id, 1); // the pinch's fingers skip 0 and 2, both down
    EXPECT_EQ(events[2].changes[1].id, 3);
    EXPECT_EQ(events[4].changes[0].id, 1); // the tap's finger
    EXPECT_EQ(events[6].changes, (std::vector<FingerChange> { { 2, TouchPhase::Moved, { 4, 4 } } }));
    EXPECT_EQ(events[8].changes, (std::vector<FingerChange> { { 2, TouchPhase::Ended, { 4, 4 } } }));
}

TEST(ScriptRunner, PlatformEventsReachTheHostInOrder)
{
    auto host = runScript("volume up\nvolume down\norientation 3\nmemory-warning\nresign-active\n"
                          "location 48.1374 11.5755 10\nlocation-fail\noption timer 2\nwait-saved\nscreenshot out/a "
                          "b.png\ndump t.json\nquit\n");
    std::vector<std::string> seen;
    for (auto& call : host.calls)
        seen.push_back(call.what);
    EXPECT_EQ(seen,
        (std::vector<std::string> { "volume up", "volume down", "orientation 3", "memory-warning", "resign-active",
            "location 48.1374 11.5755 10", "location-fail", "option timer 2", "wait for shots", "wait-saved",
            "screenshot out/a b.png", "dump t.json", "quit" }));
}

TEST(ScriptRunner, StepsOneHostCallAtATimeAndReportsTheEnd)
{
    RecordingHost host;
    ScriptRunner runner(parsed("tap 1 1\nvolume up"), host);
    EXPECT_EQ(runner.currentLine(), 0);
    EXPECT_TRUE(runner.step());
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(runner.currentLine(), 1);
    EXPECT_TRUE(runner.step());
    EXPECT_TRUE(runner.step());
    EXPECT_EQ(host.calls.size(), 3u);
    EXPECT_TRUE(runner.step()); // the volume press, the last step
    EXPECT_EQ(runner.currentLine(), 2);
    EXPECT_EQ(host.calls.size(), 4u);
    EXPECT_FALSE(runner.isFinished());
    EXPECT_FALSE(runner.step()); // the end
    EXPECT_TRUE(runner.isFinished());
    EXPECT_FALSE(runner.step());
    EXPECT_EQ(host.calls.size(), 4u);
    EXPECT_FALSE(runner.error());

    ScriptRunner empty(Script {}, host);
    EXPECT_FALSE(empty.step());
    EXPECT_TRUE(empty.isFinished());
    EXPECT_TRUE(empty.run().ok());
}

TEST(ScriptRunner, QuitEndsTheScript)
{
    RecordingHost host;
    ScriptRunner runner(parsed("quit\nvolume up"), host);
    EXPECT_FALSE(runner.step()); // stops at once: nothing after quit runs
    EXPECT_TRUE(runner.isFinished());
    EXPECT_TRUE(runner.run().ok());
    EXPECT_TRUE(runner.didQuit());
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].what, "quit");
}

TEST(ScriptRunner, RuntimeErrorsStopTheScriptAtTheirLine)
{
    {
        RecordingHost host;
        host.failWrites = true;
        ScriptRunner runner(parsed("wait 1\n\nscreenshot /nowhere/x.png\nvolume up"), host);
        auto result = runner.run();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "script:3: screenshot: could not write /nowhere/x.png: Permission denied");
        EXPECT_EQ(runner.error(), result.error());
        EXPECT_EQ(host.calls.back().what, "screenshot /nowhere/x.png"); // nothing after it ran
        EXPECT_FALSE(runner.didQuit());
    }
    {
        // A script built in code is checked as it plays.
        Script script;
        ScriptCommand up;
        up.kind = ScriptCommandKind::TouchUp;
        up.line = 7;
        up.touchId = 4;
        script.commands.push_back(up);
        RecordingHost host;
        ScriptRunner runner(std::move(script), host);
        auto result = runner.run();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "script:7: touch up: finger 4 is not down");
        EXPECT_TRUE(host.calls.empty());
    }
}

TEST(ScriptRunner, OnTheManualClockATapEndsBeforeAHoldDelayAndAHoldOutlastsIt)
{
    // A host like the headless program's: advance() moves a run loop on the manual clock.
    // Touching down arms a 0.5 s timer (as holding a control for a touch ring does).
    class LoopHost final : public RecordingHost {
    public:
        LoopHost()
            : loop(std::make_shared<ManualClock>())
        {
        }
        void touches(const std::vector<FingerChange>& changes) override
        {
            for (auto& change : changes) {
                if (change.phase == TouchPhase::Began)
                    holdTimer = loop.scheduleTimer(Seconds(0.5), false, [this](Timer&) { ++heldFired; });
                if (change.phase == TouchPhase::Ended && holdTimer)
                    holdTimer->invalidate();
            }
        }
        void advance(Seconds duration) override { loop.advance(duration); }

        RunLoop loop;
        std::shared_ptr<Timer> holdTimer;
        int heldFired { 0 };
    };

    struct Case {
        const char* script;
        int fired;
    };
    const Case cases[] = {
        { "tap 10 10", 0 },
        { "hold 10 10 0.49", 0 },
        { "hold 10 10 0.6", 1 },
        { "drag 0 0 0 3 0.75", 1 },
        { "tap 1 1\ntap 1 1\nwait 1", 0 },
    };
    for (auto& c : cases) {
        LoopHost host;
        ScriptRunner runner(parsed(c.script), host);
        ASSERT_TRUE(runner.run().ok());
        EXPECT_EQ(host.heldFired, c.fired) << c.script;
    }
}
