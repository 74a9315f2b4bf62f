#include "app/shell/Shell.h"

#include "app/shell/ApplicationOwner.h"
#include "app/shell/ScriptHostImpl.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/nib/NibLoader.h"
#include "kit/presenters/PresenterHeadless.h"
#include "kit/presenters/PresenterSDL.h"
#include "kit/presenters/SignalWatcher.h"
#include "kit/script/Script.h"
#include "kit/script/ScriptRunner.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>
#include <unistd.h>

using namespace kit;

namespace {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TemporaryFolder {
public:
    static std::optional<TemporaryFolder> create(const std::string& prefix)
    {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error)
            return std::nullopt;
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            return std::nullopt;
        return TemporaryFolder(pattern);
    }
    TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) { }
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) { }
    std::filesystem::path path_;
};

bool isSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

std::optional<std::string> readText(const std::string& path)
{
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return text.str();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return text.str();
}

}

Shell::Shell(ProgramOptions options, Build build)
    : options_(std::move(options))
    , build_(std::move(build))
{
}

Shell::~Shell()
{
    // The interface's objects go before the signal watcher, the watcher last.
    if (Application::hasSharedApplication())
        Application::sharedApplication().setDelegate(nullptr);
    interface_.reset();
    owner_.reset();
}

bool Shell::wantsWindow(const ProgramOptions& options)
{
    return !options.headless && (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"));
}

std::string Shell::demoScreenshotPath()
{
    if (isSet("LUMIVANE_DEMO_OUTPUT"))
        return std::getenv("LUMIVANE_DEMO_OUTPUT");
    return "lumivane-screenshot.png";
}

int Shell::fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", build_.programName.c_str(), message.c_str());
    log("shell: " + message);
    return 1;
}

std::optional<Script> Shell::loadScript(bool headless, bool& isDemo)
{
    isDemo = false;
    std::string path;
    if (options_.scriptPath) {
        path = *options_.scriptPath;
    } else if (headless) {
        // Headless without a script: the demo, so that a run shows something.
        auto demo = Bundle::mainBundle().pathForResource("demo", "lvs");
        if (!demo) {
            fail("the demo script demo.lvs is missing from the resources");
            return std::nullopt;
        }
        path = demo->string();
        isDemo = true;
    } else {
        return Script {};
    }
    auto text = readText(path);
    if (!text) {
        fail("cannot read the script '" + path + "'");
        return std::nullopt;
    }
    auto script = parseScript(*text);
    if (!script) {
        // The message is "script:LINE: …", as users' tools expect it.
        std::fprintf(stderr, "%s\n", script.error().c_str());
        log("shell: " + script.error());
        return std::nullopt;
    }
    return script.releaseValue();
}

int Shell::run()
{
    // Before any thread starts, so that every thread inherits the blocked signals.
    signals_ = std::make_unique<SignalWatcher>([this](int) {
        signalled_ = true;
        std::lock_guard lock(presenterMutex_);
        if (livePresenter_)
            livePresenter_->requestTermination();
    });

    if (options_.logPath)
        setLogFile(*options_.logPath);
    logf("%s starting (pid %d)", programVersionText(build_.oldPlatform).c_str(), int(getpid()));

    if (options_.language)
        Bundle::mainBundle().setPreferredLanguage(*options_.language);
    // The camera source, the camera roll and the location service take their options
    // before the shell runs (the program's main).

    const bool window = wantsWindow(options_);
    bool isDemo = false;
    auto script = loadScript(!window, isDemo);
    if (!script)
        return 1;
    // The demo chooses options as it goes; it keeps them in a folder of its own, so that the
    // user's saved options are as they were after it.
    std::optional<TemporaryFolder> demoSettings = isDemo && !options_.settingsPath
        ? TemporaryFolder::create("lumivane-demo-settings")
        : std::nullopt;
    if (options_.settingsPath) {
        UserDefaults::setStorageDirectory(*options_.settingsPath);
    } else if (isDemo) {
        if (demoSettings)
            UserDefaults::setStorageDirectory(demoSettings->path());
        else
            log("shell: no temporary folder for the demo's settings; they go to the usual place");
    }
    const bool playsScript = options_.scriptPath || isDemo;

    // Headless scripts run on virtual time unless asked otherwise; a window runs in real time.
    std::shared_ptr<Clock> clock;
    if (!window && !options_.realtime)
        clock = std::make_shared<ManualClock>();
    else
        clock = std::make_shared<MonotonicClock>();
    auto loop = RunLoop::makeMain(clock);

    auto& application = Application::sharedApplication();
    owner_ = std::make_shared<ApplicationOwner>();
    auto nibName = NibLoader::mainNibName();
    if (!nibName)
        return fail("no main interface file: " + nibName.error());
    auto contents = NibLoader::load(*nibName, owner_.get());
    if (!contents)
        return fail("cannot load the interface: " + contents.error());
    interface_ = std::make_unique<NibContents>(contents.releaseValue());
    if (!application.delegate())
        log("shell: the main interface file connects no application delegate");

    // Launch reads the orientation the device reports.
    Device::currentDevice().setOrientation(options_.orientation);
    application.finishLaunching();

    std::shared_ptr<Window> keyWindow;
    if (auto* key = application.keyWindow())
        keyWindow = std::static_pointer_cast<Window>(key->shared_from_this());
    if (!keyWindow) {
        for (const auto& object : interface_->topLevelObjects) {
            if (auto found = std::dynamic_pointer_cast<Window>(object)) {
                keyWindow = found;
                keyWindow->makeKeyAndVisible();
                break;
            }
        }
    }
    if (!keyWindow) {
        application.terminate();
        return fail("the main interface file has no window");
    }

    PresenterOptions presenterOptions { options_.scale, options_.realtime };
    std::unique_ptr<Presenter> presenter;
    if (window) {
        presenter = PresenterSDL::create(keyWindow, presenterOptions);
        if (!presenter) {
            application.terminate();
            return fail("cannot open a window (see the log); use --headless to run without one");
        }
    } else {
        presenter = std::make_unique<PresenterHeadless>(keyWindow, presenterOptions);
    }
    {
        std::lock_guard lock(presenterMutex_);
        livePresenter_ = presenter.get();
    }
    if (signalled_)
        presenter->requestTermination();

    if (services_.volumeButton)
        presenter->setVolumeButtonHandler(services_.volumeButton);
    ScriptHostImpl host(*presenter);
    host.setWaitSavedHandler(services_.waitSaved);
    host.setLocationHandlers(services_.location, services_.locationFail);
    host.setOptionHandler(services_.option);
    if (isDemo) {
        const std::filesystem::path screenshot = demoScreenshotPath();
        host.setScreenshotPathMapper([screenshot](const std::string&) { return screenshot; });
        host.setDumpPathMapper([screenshot](const std::string&) {
            auto dump = screenshot;
            return dump.replace_extension(".json");
        });
        host.setAnnouncesFiles(true);
    }
    std::optional<ScriptRunner> runner;
    if (playsScript)
        runner.emplace(std::move(*script), host);

    presenter->run(runner ? &*runner : nullptr);
    if (isDemo && runner && !runner->error() && services_.demoSummary) {
        auto summary = services_.demoSummary();
        if (!summary.empty())
            std::printf("%s\n", summary.c_str());
    }

    {
        std::lock_guard lock(presenterMutex_);
        livePresenter_ = nullptr;
    }
    int status = 0;
    if (runner && runner->error()) {
        std::fprintf(stderr, "%s\n", runner->error()->c_str());
        log("shell: " + *runner->error());
        status = 1;
    }
    log(signalled_ ? "shell: terminated by a signal" : "shell: terminated");
    presenter.reset();
    return status;
}
