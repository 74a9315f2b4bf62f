#pragma once

#include "app/shell/ProgramOptions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kit {
class Presenter;
class SignalWatcher;
struct NibContents;
struct Script;
}
class ApplicationOwner;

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

    Shell(ProgramOptions, Build);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Returns the exit status: 0 after an orderly termination, 1 after a script or
    // start-up error (its one-line message on standard error).
    int run();

    // Whether the options and the environment ask for the window presenter.
    static bool wantsWindow(const ProgramOptions&);
    // The demo's screenshot path: $LUMIVANE_DEMO_OUTPUT, else ./lumivane-screenshot.png.
    static std::string demoScreenshotPath();

private:
    int fail(const std::string& message);
    std::optional<kit::Script> loadScript(bool headless, bool& isDemo);

    ProgramOptions options_;
    Build build_;
    std::unique_ptr<kit::SignalWatcher> signals_;
    std::mutex presenterMutex_;
    kit::Presenter* livePresenter_ { nullptr }; // guarded by presenterMutex_: what a signal reaches
    std::atomic<bool> signalled_ { false };
    std::shared_ptr<ApplicationOwner> owner_;
    std::unique_ptr<kit::NibContents> interface_;
};
