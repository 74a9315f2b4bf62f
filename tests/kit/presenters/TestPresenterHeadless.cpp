#include "kit/presenters/PresenterHeadless.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/Png.h"
#include "kit/script/Script.h"
#include "kit/script/ScriptRunner.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

#include "kit/presenters/ProgramProcess.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kit;
using testing_support::TemporaryFolder;

namespace {

class RecordingView final : public View {
public:
    using View::View;
    void touchesBegan(const TouchSet& touches, const Event&) override { record("began", touches); }
    void touchesMoved(const TouchSet& touches, const Event&) override { record("moved", touches); }
    void touchesEnded(const TouchSet& touches, const Event&) override { record("ended", touches); }
    void touchesCancelled(const TouchSet& touches, const Event&) override { record("cancelled", touches); }

    std::vector<std::string> events;

private:
    void record(const char* what, const TouchSet& touches)
    {
        for (const auto& touch : touches)
            events.push_back(std::string(what) + " " + std::to_string(touch->identifier()));
    }
};

class CountingDelegate final : public ApplicationDelegate {
public:
    void applicationWillResignActive(Application&) override { ++resigned; }
    void applicationWillTerminate(Application&) override { ++terminated; }
    void applicationDidReceiveMemoryWarning(Application&) override { ++memoryWarnings; }
    int resigned { 0 }, terminated { 0 }, memoryWarnings { 0 };
};

class PresenterHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override { useClock(std::make_shared<ManualClock>()); }

    void useClock(std::shared_ptr<Clock> clock)
    {
        RunLoop::makeMain(std::move(clock));
        Application::resetSharedApplication();
        Application::sharedApplication().setDelegate(&delegate);
        window = Window::create({ 0, 0, 320, 480 });
        window->setBackgroundColor(Color::blackColor());
        view = std::make_shared<RecordingView>(Rect { 20, 40, 100, 60 });
        view->setBackgroundColor(Color::redColor());
        window->addSubview(view);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        Application::resetSharedApplication();
        RunLoop::setMain(nullptr);
    }

    CountingDelegate delegate;
    std::shared_ptr<Window> window;
    std::shared_ptr<RecordingView> view;
};

class StopCounter final : public Object {
public:
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = ObjectClass::define<StopCounter>("StopCounter")
                                             .selector("slideDidStop",
                                                 [](StopCounter& counter, Object*) { ++counter.stops; });
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
    int stops { 0 };
};

// Nobody sees a headless frame: time passes, animations run and end on their timers, and
// the window is drawn only for a screenshot, as it is at that moment.
TEST_F(PresenterHeadlessTest, RendersOnlyForAScreenshotWhatTheWindowShowsThen)
{
    TemporaryFolder folder;
    PresenterHeadless presenter(window, {});
    auto& loop = RunLoop::main();
    auto start = loop.now();
    presenter.advance(Seconds(1));

    StopCounter delegate;
    View::beginAnimations("slide");
    View::setAnimationDuration(Seconds(0.5));
    View::setAnimationCurve(AnimationCurve::Linear);
    View::setAnimationDelegate(&delegate);
    View::setAnimationDidStopSelector("slideDidStop");
    view->setCenter({ 230, 70 }); // 160 points to the right
    View::commitAnimations();
    presenter.advance(Seconds(0.25));
    EXPECT_EQ(presenter.compositor().surface(), nullptr) << "no frame drawn while nothing asked for one";

    auto redAt = [&](const std::string& name, int x, int y) {
        auto path = folder / name;
        EXPECT_TRUE(presenter.screenshot(path).ok());
        auto image = readPNG(path);
        return image.ok() && (*image)->row(y)[x * 4 + 2] == 255;
    };
    // Half way: the view's left edge is near 100 (from 20 to 180).
    EXPECT_TRUE(redAt("half.png", 110, 70));
    EXPECT_FALSE(redAt("half-again.png", 90, 70));
    presenter.advance(Seconds(1));
    EXPECT_EQ(delegate.stops, 1) << "the animation ended without frames";
    EXPECT_TRUE(redAt("end.png", 250, 70));
    EXPECT_FALSE(redAt("end-again.png", 170, 70));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - start).count(), 2250);
}

// What is waited for ends in a callback: virtual time stops at that callback's moment; what
// never ends lets exactly the limit pass, and an empty wait none.
TEST_F(PresenterHeadlessTest, AdvanceWhileStopsWhereTheWaitEndsOrAtItsLimit)
{
    PresenterHeadless presenter(window, {});
    auto& loop = RunLoop::main();
    auto elapsed = [&, start = loop.now()] { return Seconds(loop.now() - start).count(); };
    Object target;
    bool pending = true;
    auto ticks = loop.scheduleTimer(Seconds(0.03), true, [](Timer&) {});
    loop.perform(target, "done", Seconds(0.35), [&] { pending = false; });
    presenter.advanceWhile([&] { return pending; }, Seconds(5));
    EXPECT_NEAR(elapsed(), 0.35, 1e-9);

    presenter.advanceWhile([&] { return pending; }, Seconds(5));
    EXPECT_NEAR(elapsed(), 0.35, 1e-9) << "nothing pending: no time passes";

    kit::LogCapture log;
    presenter.advanceWhile([] { return true; }, Seconds(2));
    EXPECT_NEAR(elapsed(), 2.35, 1e-9);
    EXPECT_TRUE(log.contains("presenter: still waiting after 2.0 s; going on"));
}

TEST_F(PresenterHeadlessTest, ScreenshotShowsTheWindowAtTheScreenshotScale)
{
    TemporaryFolder folder;
    for (auto [scale, width, height] :
        { std::tuple { std::optional<int>(), 320, 480 }, std::tuple { std::optional<int>(2), 640, 960 } }) {
        PresenterHeadless presenter(window, { scale, false });
        auto path = folder / ("shot" + std::to_string(width) + ".png");
        ASSERT_TRUE(presenter.screenshot(path).ok());
        auto image = readPNG(path);
        ASSERT_TRUE(image.ok()) << image.error();
        ASSERT_EQ((*image)->width(), width);
        ASSERT_EQ((*image)->height(), height);
        int s = width / 320;
        auto pixel = [&](int x, int y) { return (*image)->row(y * s)[x * s * 4 + 2]; }; // red byte
        EXPECT_EQ(pixel(70, 70), 255) << "inside the red view";
        EXPECT_EQ(pixel(10, 10), 0) << "the black window";
    }
    PresenterHeadless presenter(window, {});
    EXPECT_FALSE(presenter.screenshot(folder / "no/such/folder/shot.png").ok());
}

TEST_F(PresenterHeadlessTest, RunPlaysTheScriptOnVirtualTimeThenTerminatesOnce)
{
    auto script = parseScript("touch down 4 50 60\nwait 2\ntouch up 4 50 60\ntap 300 400\n");
    ASSERT_TRUE(script.ok()) << script.error();
    PresenterHeadless presenter(window, {});

    struct Host final : ScriptHost {
        explicit Host(Presenter& p)
            : presenter(p)
        {
        }
        void touches(const std::vector<FingerChange>& c) override { presenter.touches(c); }
        void volume(bool) override { }
        void orientation(int) override { }
        void memoryWarning() override { }
        void resignActive() override { }
        void location(double, double, double) override { }
        void locationFail() override { }
        void option(const std::string&, int) override { }
        Result<void> screenshot(const std::string&) override { return {}; }
        Result<void> dump(const std::string&) override { return {}; }
        void waitForShots() override { }
        void waitSaved() override { }
        void quit() override { presenter.requestTermination(); }
        void advance(Seconds d) override { presenter.advance(d); }
        Presenter& presenter;
    } host(presenter);
    ScriptRunner runner(script.releaseValue(), host);

    auto start = RunLoop::main().now();
    presenter.run(&runner);
    EXPECT_EQ(view->events, (std::vector<std::string> { "began 4", "ended 4" }))
        << "the tap outside the view goes nowhere";
    EXPECT_NEAR(Seconds(RunLoop::main().now() - start).count(), 2 + ScriptRunner::tapDuration.count(), 1e-6);
    EXPECT_EQ(delegate.terminated, 1);
    EXPECT_TRUE(Application::sharedApplication().isTerminating());
}

TEST_F(PresenterHeadlessTest, VolumeButtonPostsTheSystemNotificationUnlessTheApplicationHandlesIt)
{
    PresenterHeadless presenter(window, {});
    Object observer;
    int notifications = 0;
    NotificationCenter::defaultCenter().addObserver(
        &observer, Presenter::volumeNotificationName, nullptr, [&](const Notification&) { ++notifications; });
    presenter.pressVolumeButton(true);
    EXPECT_EQ(notifications, 1);

    std::vector<bool> handled;
    presenter.setVolumeButtonHandler([&](bool up) { handled.push_back(up); });
    presenter.pressVolumeButton(false);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(handled, std::vector<bool> { false });
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(PresenterHeadlessTest, ResigningActiveCancelsFingersAndTellsTheDelegate)
{
    PresenterHeadless presenter(window, {});
    presenter.touches({ { 1, TouchPhase::Began, { 50, 60 } } });
    presenter.resignActive();
    presenter.memoryWarning();
    EXPECT_EQ(view->events, (std::vector<std::string> { "began 1", "cancelled 1" }));
    EXPECT_EQ(delegate.resigned, 1);
    EXPECT_EQ(delegate.memoryWarnings, 1);
}

TEST_F(PresenterHeadlessTest, TerminationRequestedFromAnotherThreadEndsARunWithoutScript)
{
    for (bool manual : { false, true }) {
        std::shared_ptr<Clock> clock = manual ? std::shared_ptr<Clock>(std::make_shared<ManualClock>())
                                              : std::make_shared<MonotonicClock>();
        useClock(clock);
        delegate.terminated = 0;
        PresenterHeadless presenter(window, { std::nullopt, !manual });
        std::thread other;
        Object target;
        // Once the run is under way, another thread asks for the end (as the signal watcher does).
        RunLoop::main().perform(
            target, "finish", Seconds(0), [&] { other = std::thread([&] { presenter.requestTermination(); }); });
        auto start = clock->now();
        presenter.run(nullptr);
        other.join();
        EXPECT_EQ(delegate.terminated, 1) << (manual ? "manual clock" : "real clock");
        if (manual) {
            EXPECT_EQ(clock->now(), start) << "nothing moves virtual time without a script";
        }
    }
}

}
