#include "app/shell/Shell.h"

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
#include "kit/ui/ApplicationOwner.h"
#include "kit/ui/Device.h"
#include "kit/ui/Window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    TemporaryFolder(TemporaryFolder&& other) noexcept
        : path_(std::exchange(other.path_, {}))
    {
    }
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    explicit TemporaryFolder(std::filesystem::path path)
        : path_(std::move(path))
    {
    }
    std::filesystem::path path_;
};

bool isSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// A script's text: from a regular file or a pipe (standard input may also be a terminal, for
// typing a script), at most Shell::maximumScriptBytes long; else why it is refused. A path
// is checked before it is opened, as opening some devices already does something.
Result<std::string> readScript(const std::string& path)
{
    const bool standardInput = path == "-";
    auto kindError = [](mode_t mode) {
        if (S_ISDIR(mode))
            return makeError("it is a folder");
        return makeError("it is not a regular file or a pipe");
    };
    auto readable = [](mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); };
    int fd = STDIN_FILENO;
    if (!standardInput) {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            return makeError(std::strerror(errno));
        if (!readable(info.st_mode))
            return kindError(info.st_mode);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return makeError(std::strerror(errno));
    }
    struct Closer {
        int fd;
        bool owned;
        ~Closer()
        {
            if (owned)
                ::close(fd);
        }
    } closer { fd, !standardInput };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return makeError(std::strerror(errno));
    if (!readable(info.st_mode) && !(standardInput && ::isatty(fd)))
        return kindError(info.st_mode);
    const auto tooLarge = [] {
        return makeError("it is larger than " + std::to_string(Shell::maximumScriptBytes / (1024 * 1024))
            + " MB, the most a script may be");
    };
    if (S_ISREG(info.st_mode) && uint64_t(info.st_size) > Shell::maximumScriptBytes)
        return tooLarge();
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return makeError(std::strerror(errno));
        }
        if (n == 0)
            return text;
        if (text.size() + size_t(n) > Shell::maximumScriptBytes)
            return tooLarge();
        text.append(buffer, size_t(n));
    }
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

void Shell::startLog(const ProgramOptions& options, const Build& build)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    if (options.logPath)
        setLogFile(*options.logPath);
    logf("%s starting (pid %d)", programVersionText(build.oldPlatform).c_str(), int(getpid()));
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
    auto text = readScript(path);
    if (!text) {
        fail("cannot read the script '" + (path == "-" ? std::string("standard input") : path) + "': " + text.error());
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

    startLog(options_, build_);

    if (options_.language) {
        Bundle::mainBundle().setPreferredLanguage(*options_.language);
        if (!Bundle::mainBundle().hasLocalization(*options_.language)) {
            std::string note = "no texts in the language '" + *options_.language + "'; they are shown in English";
            std::fprintf(stderr, "%s: %s\n", build_.programName.c_str(), note.c_str());
            log("shell: " + note);
        }
    }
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
    owner_ = std::make_shared<kit::ApplicationOwner>();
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
    if (services_.nextCamera)
        presenter->setCameraSwitchHandler(services_.nextCamera);
    ScriptHostImpl host(*presenter);
    host.setShotsPendingHandler(services_.shotsPending);
    host.setCameraHandlers(services_.nextCamera, services_.cameraLive, services_.cameraPresent);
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
