#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Time.h"
#include "kit/script/ScriptHost.h"
#include "kit/ui/Compositor.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class ScriptRunner;
class Window;

struct PresenterOptions {
    // The window's scale; unset lets the presenter choose (the largest that fits the
    // screen, 1 headless). Screenshots are rendered at this scale, or 1 when unset.
    std::optional<int> scale;
    // Headless only: run on the real clock instead of the main run loop's manual clock.
    bool realtime { false };
};

// What shows the application's window and feeds it the person's (or a script's) input:
// the window presenter (SDL) or the headless one. Owns the compositor. It drives the main
// run loop until the application terminates: a script's end or quit, the window closed,
// SIGINT or SIGTERM. Lives on the main thread, one per process.
class Presenter {
public:
    static constexpr const char* volumeNotificationName = "AVSystemController_SystemVolumeDidChangeNotification";
    static constexpr double pointWidth = 320;
    static constexpr double pointHeight = 480;

    Presenter(std::shared_ptr<Window>, PresenterOptions);
    virtual ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Runs until termination is requested, playing `script` (may be null) as it goes, and
    // then terminates the application in order (its delegate hears
    // applicationWillTerminate once). The runner must outlive the call.
    virtual void run(ScriptRunner* script) = 0;

    // Lets time pass for a script's wait: on the manual clock the run loop advances
    // (rendering frames of virtual time as a display would); in real time the loop runs.
    virtual void advance(Seconds) = 0;
    // Lets time pass as advance() does while `pending()` holds, checked after everything
    // the loop runs, but at most `limit` (then logged). A window resumes the script once
    // it no longer holds. Returns at once when it does not hold to begin with.
    virtual void advanceWhile(std::function<bool()> pending, Seconds limit) = 0;

    // The input a person or a script gives.
    void touches(const std::vector<FingerChange>&);
    // A hardware volume button: the handler's business when one is set, else the system
    // volume notification is posted.
    void pressVolumeButton(bool up);
    void setDeviceOrientation(int orientation);
    void memoryWarning();
    void resignActive();
    // The next camera (the c key, a script's camera next): the handler's business; nothing
    // without one.
    void nextCamera();
    void setCameraSwitchHandler(std::function<void()> handler) { cameraSwitchHandler_ = std::move(handler); }

    // Asks the loop to end, after which run() terminates the application. Thread-safe: it
    // sets a flag and wakes the loop (the signal watcher calls it from its own thread).
    void requestTermination();
    bool isTerminationRequested() const { return terminationRequested_.load(); }

    // Renders the window at the screenshot scale and writes it as a PNG.
    [[nodiscard]] Result<void> screenshot(const std::filesystem::path&);

    void setVolumeButtonHandler(std::function<void(bool up)> handler) { volumeButtonHandler_ = std::move(handler); }

    Window& window() const { return *window_; }
    Compositor& compositor() { return compositor_; }
    int screenshotScale() const { return options_.scale.value_or(1); }
    const PresenterOptions& options() const { return options_; }

protected:
    // Wakes the loop from another thread (the signal watcher's).
    virtual void wakeFromAnyThread() = 0;
    // Ends the run: the application's orderly termination.
    void terminateApplication();

    std::shared_ptr<Window> window_;
    PresenterOptions options_;
    Compositor compositor_;

private:
    std::function<void(bool up)> volumeButtonHandler_;
    std::function<void()> cameraSwitchHandler_;
    std::atomic<bool> terminationRequested_ { false };
};

}
