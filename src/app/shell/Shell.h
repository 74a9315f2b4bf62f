#pragma once

#include "app/shell/ProgramOptions.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kit {
class ApplicationOwner;
class Presenter;
class SignalWatcher;
struct NibContents;
struct Script;
}

// The process from start to end: sets up the log, the settings, the language and the main
// run loop from the options, loads the main interface file (which creates the application
// delegate and the window), launches the application, runs the presenter (the window, or
// headless with a script or the demo), and ends with the application's orderly
// termination. Main thread; one per process.
class Shell {
public:
    struct Build {
        std::string programName; // for messages: "lumivane"
        bool oldPlatform { false };
    };

    // The application's services that scripts and the presenter reach; each may be empty.
    struct Services {
        // wait-saved: whether shots a press has started are still to come (time passes while
        // they are), then a wait until the save queue is empty and the processing thread idle.
        std::function<bool()> shotsPending;
        std::function<void()> waitSaved;
        // A script's location fix / failure (the location service).
        std::function<void(double latitude, double longitude, double accuracy)> location;
        std::function<void()> locationFail;
        // A script's option line: the user chooses a state of an option (names as the script's).
        std::function<void(const std::string& name, int state)> option;
        // A hardware volume button; when empty the presenter posts the system volume
        // notification.
        std::function<void(bool up)> volumeButton;
        // The next camera (the c key, camera next), whether the camera shows a live picture
        // (wait-camera) and whether there is a camera at all (wait-camera-lost: a camera that
        // never gave a picture is gone once the program gives up on it).
        std::function<void()> nextCamera;
        std::function<bool()> cameraLive;
        std::function<bool()> cameraPresent;
        // A line for standard output after the built-in demo, saying where its pictures went.
        std::function<std::string()> demoSummary;
    };

    Shell(ProgramOptions, Build);
    void setServices(Services services) { services_ = std::move(services); }
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Returns the exit status: 0 after an orderly termination, 1 after a script or
    // start-up error (its one-line message on standard error).
    int run();

    // Sends the log where --log says and writes its first line. The program's main calls
    // it before anything else can log; run() calls it too, and only the first call counts.
    static void startLog(const ProgramOptions&, const Build&);

    // The largest script that is read; a longer one is refused before it runs.
    static constexpr size_t maximumScriptBytes = 4 * 1024 * 1024;

    // Whether the options and the environment ask for the window presenter.
    static bool wantsWindow(const ProgramOptions&);
    // The demo's screenshot path: $LUMIVANE_DEMO_OUTPUT, else ./lumivane-screenshot.png.
    static std::string demoScreenshotPath();

private:
    int fail(const std::string& message);
    std::optional<kit::Script> loadScript(bool headless, bool& isDemo);

    ProgramOptions options_;
    Build build_;
    Services services_;
    std::unique_ptr<kit::SignalWatcher> signals_;
    std::mutex presenterMutex_;
    kit::Presenter* livePresenter_ { nullptr }; // guarded by presenterMutex_: what a signal reaches
    std::atomic<bool> signalled_ { false };
    std::shared_ptr<kit::ApplicationOwner> owner_;
    std::unique_ptr<kit::NibContents> interface_;
};
