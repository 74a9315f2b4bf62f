// The window presenter, run as the real program on a private X server (Xvfb) and driven
// with real input events through xdotool. Skipped where Xvfb or xdotool is missing.

#include "kit/presenters/ProgramProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/graphics/Png.h"

#include <regex>

#ifdef LUMIVANE_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

using namespace testing_support;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::optional<std::filesystem::path> findInPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        auto candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// A private X server with a 640 × 960 screen on a display number of its own choosing.
class XvfbServer {
public:
    XvfbServer()
    {
        auto xvfb = findInPath("Xvfb");
        if (!xvfb) {
            problem_ = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            problem_ = "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            execl(xvfb->c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x960x24", "-nolisten", "tcp",
                "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display number once it accepts connections.
        std::string number;
        pollfd descriptor { fds[0], POLLIN, 0 };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (number.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&descriptor, 1, int(left.count())) <= 0)
                break;
            char buffer[32];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            problem_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    ~XvfbServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    const std::string& display() const { return display_; }
    const std::string& problem() const { return problem_; }

private:
    pid_t pid_ { -1 };
    std::string display_;
    std::string problem_;
};

class PresenterSDLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (!server->problem().empty())
            GTEST_SKIP() << "no X server for the window presenter: " << server->problem();
        if (!findInPath("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
    }

    std::map<std::string, std::string> environment() const
    {
        // The test resources: an interface of kit classes only (a label, a red box, a button).
        auto resources = std::filesystem::path(LUMIVANE_TEST_DATA) / "../app/resources";
        // In sanitizer builds the window program runs without the leak check: the X11
        // libraries SDL loads and unloads again leave allocations behind that the checker
        // can no longer attribute (or suppress). The headless runs keep the check.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string asanOptions = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
        return { { "DISPLAY", server->display() }, { "LUMIVANE_RESOURCES", resources.string() },
            { "XDG_STATE_HOME", (folder / "state").string() }, { "XDG_CONFIG_HOME", (folder / "config").string() },
            { "SDL_AUDIODRIVER", "dummy" }, { "ASAN_OPTIONS", asanOptions } };
    }

    std::unique_ptr<ChildProcess> startProgram(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.end(), { "--settings", (folder / "settings").string(), "--log", log().string() });
        return std::make_unique<ChildProcess>(programPath(),
            ChildProcess::Options { arguments, environment(), { "WAYLAND_DISPLAY" }, folder.path(), folder.path() });
    }

    // Runs xdotool with the arguments; returns its standard output.
    std::string xdotool(std::vector<std::string> arguments)
    {
        TemporaryFolder output;
        ChildProcess child(*findInPath("xdotool"), { arguments, environment(), {}, {}, output.path() });
        auto status = child.wait(20s);
        EXPECT_EQ(status, std::optional(0)) << "xdotool " << arguments[0] << ": " << child.standardError();
        return child.standardOutput();
    }

    std::filesystem::path log() const { return folder / "log.txt"; }

    static XvfbServer* server;
    TemporaryFolder folder;
};

XvfbServer* PresenterSDLTest::server = nullptr;

#ifdef LUMIVANE_HAVE_X11
// A window's pixels as the X server holds them, 0xRRGGBB.
struct Capture {
    int width { 0 };
    int height { 0 };
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

std::optional<Capture> captureWindow(const std::string& display, const std::string& id)
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return std::nullopt;
    // An error (a window partly off the screen) fails the capture instead of the process.
    static bool failed;
    failed = false;
    XSetErrorHandler([](Display*, XErrorEvent*) {
        failed = true;
        return 0;
    });
    ::Window window = std::stoul(id);
    XWindowAttributes attributes;
    std::optional<Capture> capture;
    // Read from the screen where the window is (what a person sees of it).
    int left = 0, top = 0;
    ::Window child;
    if (XGetWindowAttributes(x, window, &attributes)
        && XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child)) {
        if (XImage* image = XGetImage(
                x, DefaultRootWindow(x), left, top, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
            capture = Capture { attributes.width, attributes.height, {} };
            capture->pixels.reserve(size_t(attributes.width) * attributes.height);
            for (int y = 0; y < attributes.height; ++y) {
                for (int px = 0; px < attributes.width; ++px)
                    capture->pixels.push_back(uint32_t(XGetPixel(image, px, y)) & 0xffffff);
            }
            XDestroyImage(image);
        }
    }
    XSync(x, False);
    XCloseDisplay(x);
    if (failed)
        return std::nullopt;
    return capture;
}
#endif

TEST_F(PresenterSDLTest, RealMouseAndKeysReachTheWindowAndTheScriptRecordsTheResult)
{
    // The script plays in real time: it leaves a few seconds for the mouse and the keys.
    auto script = folder / "script.lvs";
    writeWholeFile(script,
        "wait 3\nscreenshot " + (folder / "shot.png").string() + "\ndump " + (folder / "tree.json").string()
            + "\nquit\n");
    auto program = startProgram({ "--script", script.string() });

    ASSERT_TRUE(waitForFileContaining(log(), "presenter: first frame presented", 20s)) << readWholeFile(log());
    std::string logText = readWholeFile(log());
    EXPECT_NE(logText.find("presenter: SDL video driver x11"), std::string::npos) << logText;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(logText, match, std::regex("window 640x960 at scale (\\d)")))
        << "the scale that fits 960 pixels is 2: " << logText;
    const int scale = std::stoi(match[1]);

    std::string id = xdotool({ "search", "--sync", "--name", "^Lumivane$" });
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());
    // The window's class names the desktop entry, so that the desktop finds its icon and name.
    EXPECT_EQ(xdotool({ "search", "--class", "^io\\.github\\.lumivane\\.Lumivane$" }), id + "\n");
    xdotool({ "windowfocus", "--sync", id });
    xdotool({ "key", "m", "3", "plus" });
    // The button's centre, in window pixels; it is held down while the script records.
    xdotool(
        { "mousemove", "--window", id, std::to_string(160 * scale), std::to_string(410 * scale), "mousedown", "1" });

    auto status = program->wait(30s);
    xdotool({ "mouseup", "1" });
    ASSERT_TRUE(status) << "the script did not end the program";
    EXPECT_EQ(*status, 0) << program->standardError();

    logText = readWholeFile(log());
    for (const char* line :
        { "presenter: memory warning", "presenter: orientation 3", "presenter: volume up", "shell: terminated" })
        EXPECT_NE(logText.find(line), std::string::npos) << line << "\n" << logText;

    EXPECT_EQ(pngSize(folder / "shot.png"), std::pair(320u, 480u));
    json tree = json::parse(readWholeFile(folder / "tree.json"));
    std::string title;
    for (const auto& view : tree["subviews"]) {
        if (view["class"] == "UIButton")
            title = view["title"];
    }
    EXPECT_EQ(title, "Pressed") << "the mouse button did not reach the button";
}

TEST_F(PresenterSDLTest, ShiftDragMirrorsASecondFingerAboutThePressPoint)
{
    auto program = startProgram({ "--scale", "1" });
    ASSERT_TRUE(waitForFileContaining(log(), "presenter: first frame presented", 20s)) << readWholeFile(log());
    std::string id = xdotool({ "search", "--sync", "--name", "^Lumivane$" });
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());
    xdotool({ "windowfocus", "--sync", id });
    xdotool({ "mousemove", "--window", id, "100", "200", "keydown", "shift", "mousedown", "1" });
    xdotool({ "mousemove", "--window", id, "130", "190", "mouseup", "1", "keyup", "shift" });
    ASSERT_TRUE(waitForFileContaining(log(), "presenter: two fingers lifted", 20s)) << readWholeFile(log());
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(30s), std::optional(0));
    std::string logText = readWholeFile(log());
    EXPECT_NE(logText.find("presenter: two fingers mirrored about 100.0 200.0"), std::string::npos) << logText;
    EXPECT_NE(logText.find("presenter: two fingers lifted at 130.0 190.0 and 70.0 210.0"), std::string::npos)
        << logText;
}

TEST_F(PresenterSDLTest, SigtermClosesTheWindowInOrder)
{
    auto program = startProgram({});
    ASSERT_TRUE(waitForFileContaining(log(), "presenter: first frame presented", 20s)) << readWholeFile(log());
    program->signal(SIGTERM);
    auto status = program->wait(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the program";
    EXPECT_EQ(*status, 0) << program->standardError();
    EXPECT_NE(readWholeFile(log()).find("shell: terminated by a signal"), std::string::npos) << readWholeFile(log());
}

#ifdef LUMIVANE_HAVE_X11
TEST_F(PresenterSDLTest, AResizedWindowShowsThePageRenderedAfreshOnBlackAndMapsTheMouseThroughIt)
{
    // The page as the headless program renders it at scale 2.
    auto headlessScript = folder / "headless.lvs";
    writeWholeFile(headlessScript, "screenshot " + (folder / "headless.png").string() + "\nquit\n");
    {
        auto headless = startProgram({ "--headless", "--scale", "2", "--script", headlessScript.string() });
        ASSERT_EQ(headless->wait(60s), std::optional(0)) << headless->standardError();
    }
    auto reference = kit::readPNG(folder / "headless.png");
    ASSERT_TRUE(reference) << reference.error();
    ASSERT_EQ((*reference)->width(), 640);
    std::filesystem::remove(log());

    // The window opens at scale 1 and is then resized; the script gives the test time to look.
    auto script = folder / "script.lvs";
    writeWholeFile(script, "wait 10\ndump " + (folder / "tree.json").string() + "\nquit\n");
    auto program = startProgram({ "--scale", "1", "--script", script.string() });
    ASSERT_TRUE(waitForFileContaining(log(), "presenter: page presented at scale 1 in 320x480", 20s))
        << readWholeFile(log());
    std::string id = xdotool({ "search", "--sync", "--name", "^Lumivane$" });
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());

    // Resized to the whole (640 × 960) screen: the page is rendered again at scale 2, pixel
    // for pixel what the headless program rendered at scale 2 (no 1× picture stretched).
    xdotool({ "windowmove", "--sync", id, "0", "0" });
    xdotool({ "windowsize", "--sync", id, "640", "960" });
    ASSERT_TRUE(waitForFileContaining(log(), "presenter: page presented at scale 2 in 640x960", 20s))
        << readWholeFile(log());
    auto whole = captureWindow(server->display(), id);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->width, 640);
    ASSERT_EQ(whole->height, 960);
    int differing = 0;
    for (int y = 0; y < 960; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = (*reference)->row(y) + x * 4;
            differing += whole->at(x, y) != (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    }
    EXPECT_EQ(differing, 0) << "pixels of the page that differ from the headless screenshot at scale 2";

    // Wider than the page: scale 1.25, the page 400 × 600 with bands of 110 pixels left and
    // right.
    xdotool({ "windowsize", "--sync", id, "620", "600" });
    ASSERT_TRUE(waitForFileContaining(log(), "presenter: page presented at scale 1.25 in 620x600", 20s))
        << readWholeFile(log());
    auto wide = captureWindow(server->display(), id);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->width, 620);
    int bands = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 620; ++x)
            bands += (x < 110 || x >= 510) && wide->at(x, y) != 0;
    }
    EXPECT_EQ(bands, 0) << "pixels of the bands that are not black";
    EXPECT_EQ(wide->at(110 + 25, 125), 0xff0000u) << "the red box's corner, on the page";
    EXPECT_EQ(wide->at(110 + 24, 125), 0u);
    EXPECT_EQ(wide->at(110 + 25, 124), 0u);

    // Taller and fractional: scale 1.5, the page 480 × 720 from y = 60. The red box (20, 100,
    // 100 × 60 points) has hard edges on whole pixels: 30…180 × 210…300 in the window.
    xdotool({ "windowsize", "--sync", id, "480", "840" });
    ASSERT_TRUE(waitForFileContaining(log(), "presenter: page presented at scale 1.5 in 480x840", 20s))
        << readWholeFile(log());
    auto tall = captureWindow(server->display(), id);
    ASSERT_TRUE(tall);
    ASSERT_EQ(tall->width, 480);
    constexpr uint32_t red = 0xff0000;
    for (int y : { 210, 250, 299 }) {
        EXPECT_EQ(tall->at(29, y), 0u) << y;
        EXPECT_EQ(tall->at(30, y), red) << y;
        EXPECT_EQ(tall->at(179, y), red) << y;
        EXPECT_EQ(tall->at(180, y), 0u) << y;
    }
    for (int x : { 30, 100, 179 }) {
        EXPECT_EQ(tall->at(x, 209), 0u) << x;
        EXPECT_EQ(tall->at(x, 300), 0u) << x;
    }
    EXPECT_EQ(tall->at(240, 30), 0u) << "the band above the page";
    EXPECT_EQ(tall->at(240, 800), 0u) << "the band below the page";

    // The button's centre (160, 410) is at 60 + 410 × 1.5 in this window; it is held down
    // while the script records.
    xdotool({ "windowfocus", "--sync", id });
    xdotool({ "mousemove", "--window", id, "240", std::to_string(60 + 410 * 3 / 2), "mousedown", "1" });
    auto status = program->wait(40s);
    xdotool({ "mouseup", "1" });
    ASSERT_TRUE(status) << "the script did not end the program";
    EXPECT_EQ(*status, 0) << program->standardError();
    json tree = json::parse(readWholeFile(folder / "tree.json"));
    std::string title;
    for (const auto& view : tree["subviews"]) {
        if (view["class"] == "UIButton")
            title = view["title"];
    }
    EXPECT_EQ(title, "Pressed") << "the press did not reach the button through the letter-box";
}
#endif

}
