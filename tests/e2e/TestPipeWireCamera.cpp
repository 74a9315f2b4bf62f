// A machine whose only camera is a PipeWire node: a private PipeWire daemon (with its
// session manager on a private message bus) and a GStreamer test picture as the camera.
// The program finds the node by default, shows it, takes pictures of it, and survives the
// camera going away and coming back.

#include "e2e/CameraSession.h"
#include "kit/imageio/ImageDecoder.h"
#include "support/PortalObject.h"

#include <gio/gio.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

// The program on PATH, or empty.
fs::path onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        fs::path candidate = fs::path(directories.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

using testing_support::waitForPath;

// The private daemon: a message bus for the session manager only, PipeWire, WirePlumber
// (at once, or when startSessionManager() is called: until then nothing links a stream).
// The program sees the daemon through XDG_RUNTIME_DIR and no message bus (so no portal).
class PrivateDaemon {
public:
    static constexpr const char* cameraDescription = "Lumivane Test Camera";

    // Why the daemon cannot run here, or empty.
    static std::string missingPieces()
    {
        std::string missing;
        for (const char* tool : { "pipewire", "wireplumber", "dbus-daemon", "gst-launch-1.0", "gst-inspect-1.0" }) {
            if (onPath(tool).empty())
                missing += std::string(missing.empty() ? "" : ", ") + tool;
        }
        if (missing.empty() && runCommand("gst-inspect-1.0 pipewiresink >/dev/null 2>&1").status != 0)
            missing = "GStreamer's pipewiresink (gstreamer1.0-pipewire)";
        if (missing.empty() && runCommand("gst-inspect-1.0 videotestsrc >/dev/null 2>&1").status != 0)
            missing = "GStreamer's videotestsrc (gstreamer1.0-plugins-base)";
        return missing;
    }

    explicit PrivateDaemon(bool withSessionManager = true)
    {
        fs::create_directories(runtime());
        chmod(runtime().c_str(), 0700);
        fs::create_directories(folder_ / "home");
        const fs::path busSocket = folder_ / "bus-socket";
        bus_ = std::make_unique<ChildProcess>(onPath("dbus-daemon"),
            options({ "--session", "--nofork", "--nopidfile", "--address=unix:path=" + busSocket.string() }, "bus"));
        EXPECT_TRUE(waitForPath(busSocket, 10s)) << "the message bus did not start";
        startDaemon(withSessionManager);
    }

    void startDaemon(bool withSessionManager = true)
    {
        // On the bus too, as in a desktop session: the daemon learns there which of its
        // clients the camera portal connected (and restricts them as the portal says).
        auto daemonOptions = options({}, "pipewire");
        daemonOptions.setEnv["DBUS_SESSION_BUS_ADDRESS"] = busAddress();
        pipewire_ = std::make_unique<ChildProcess>(onPath("pipewire"), daemonOptions);
        EXPECT_TRUE(waitForPath(runtime() / "pipewire-0", 10s))
            << "the PipeWire daemon did not start: " << pipewire_->standardError();
        if (withSessionManager)
            startSessionManager();
    }

    // The daemon dies (and its session manager and cameras with it).
    void killDaemon()
    {
        pipewire_->signal(SIGKILL);
        pipewire_->wait(10s);
        pipewire_.reset();
        cameras_.clear();
        wireplumber_.reset();
        std::error_code ignored;
        fs::remove(runtime() / "pipewire-0", ignored);
    }

    void startSessionManager()
    {
        auto manager = options({}, "wireplumber");
        manager.setEnv["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder_ / "bus-socket").string();
        wireplumber_ = std::make_unique<ChildProcess>(onPath("wireplumber"), manager);
    }

    ~PrivateDaemon()
    {
        portal_.reset();
        cameras_.clear();
        wireplumber_.reset();
        pipewire_.reset();
        bus_.reset();
    }

    fs::path runtime() const { return folder_ / "runtime"; }
    std::string busAddress() const { return "unix:path=" + (folder_ / "bus-socket").string(); }

    // The desktop's camera portal on the daemon's message bus, its backend being the one
    // that owns `backendName` there (asked through org.freedesktop.impl.portal.Access).
    void startPortal(const fs::path& program, const std::string& backendName)
    {
        const fs::path portals = folder_ / "portals";
        fs::create_directories(portals);
        writeWholeFile(portals / "lumivanetest.portal",
            "[portal]\nDBusName=" + backendName
                + "\nInterfaces=org.freedesktop.impl.portal.Access;\nUseIn=lumivanetest\n");
        auto portalOptions = options({ "--replace" }, "portal");
        portalOptions.setEnv["DBUS_SESSION_BUS_ADDRESS"] = busAddress();
        portalOptions.setEnv["XDG_DESKTOP_PORTAL_DIR"] = portals.string();
        portalOptions.setEnv["XDG_CURRENT_DESKTOP"] = "lumivanetest";
        portalOptions.setEnv["XDG_DATA_HOME"] = (folder_ / "home/.local/share").string();
        portal_ = std::make_unique<ChildProcess>(program, portalOptions);
    }
    std::string portalOutput() const { return portal_ ? portal_->standardError() : ""; }

    // The environment a client of the daemon runs in.
    ChildProcess::Options options(std::vector<std::string> arguments, const std::string& name) const
    {
        fs::path output = folder_ / ("out-" + name);
        fs::create_directories(output);
        return { std::move(arguments),
            { { "XDG_RUNTIME_DIR", runtime().string() }, { "HOME", (folder_ / "home").string() },
                { "XDG_CONFIG_HOME", (folder_ / "home/.config").string() },
                { "XDG_STATE_HOME", (folder_ / "home/.local/state").string() } },
            { "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY" },
            folder_.path(), output };
    }

    // A camera node showing a flat `pattern` in `format`, named `description`; the previous
    // one of that name goes away.
    void startCamera(const std::string& pattern, const std::string& format, int width, int height,
        const std::string& description = cameraDescription)
    {
        cameras_.erase(description);
        cameras_[description] = std::make_unique<ChildProcess>(onPath("gst-launch-1.0"),
            options(
                { "videotestsrc", "pattern=" + pattern, "!",
                    "video/x-raw,format=" + format + ",width=" + std::to_string(width)
                        + ",height=" + std::to_string(height) + ",framerate=15/1",
                    "!", "pipewiresink", "mode=provide",
                    // gst-launch joins its arguments and parses them again: the value is quoted whole.
                    std::string(
                        "stream-properties=\"props,media.class=Video/Source,media.role=Camera,node.description=\\\"")
                        + description + "\\\"\"" },
                "camera-" + pattern));
    }

    // A camera node of the tests' own, timed as a device's: a flat `colour` in `format` (or,
    // for "bayer", raw sensor data offered and never given), named `name`.
    void startDeviceCamera(const std::string& name, const std::string& description, const std::string& format,
        int width, int height, RGB colour = {})
    {
        cameras_.erase(description);
        cameras_[description] = std::make_unique<ChildProcess>(LUMIVANE_TEST_CAMERA_NODE,
            options({ name, description, format, std::to_string(width), std::to_string(height),
                        std::to_string(int(colour.r)), std::to_string(int(colour.g)), std::to_string(int(colour.b)) },
                "camera-" + name));
    }

    // Unplugged: the node's client ends at once.
    void stopCamera(const std::string& description = cameraDescription)
    {
        if (auto found = cameras_.find(description); found != cameras_.end()) {
            found->second->signal(SIGKILL);
            found->second->wait(10s);
            cameras_.erase(found);
        }
    }

    // --list-cameras once it shows every fragment (a camera's name, a format: a node's
    // formats are published a moment after the node), at most 10 s.
    std::string listWhenShown(const std::vector<std::string>& fragments) const
    {
        std::string listed;
        auto missing = [&] {
            return std::any_of(fragments.begin(), fragments.end(),
                [&](const std::string& d) { return listed.find(d) == std::string::npos; });
        };
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (missing() && std::chrono::steady_clock::now() < deadline) {
            ChildProcess list(programFor(Build::Reference), options({ "--list-cameras" }, "list"));
            if (!list.wait(20s))
                break;
            listed = list.standardOutput();
        }
        return listed;
    }

    // The program, headless with the session's script and files, on the daemon's cameras
    // (the default choice: no --camera).
    // `bus`, when given, is the program's session bus (where a camera portal may be).
    // `extra`: more options (a --camera, --realtime).
    std::unique_ptr<ChildProcess> startProgram(const CameraSession& session, const std::string& script,
        const std::string& bus = {}, const std::vector<std::string>& extra = {}) const
    {
        writeWholeFile(session.file("script.lvs"), script);
        auto arguments = session.arguments_(session.file("script.lvs"));
        arguments.resize(arguments.size() - 2);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto programOptions = options(arguments, "program");
        programOptions.setEnv["HOME"] = session.file("").string();
        if (!bus.empty())
            programOptions.setEnv["DBUS_SESSION_BUS_ADDRESS"] = bus;
        return std::make_unique<ChildProcess>(programFor(Build::Reference), programOptions);
    }

private:
    TemporaryFolder folder_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> pipewire_;
    std::unique_ptr<ChildProcess> wireplumber_;
    std::unique_ptr<ChildProcess> portal_;
    std::map<std::string, std::unique_ptr<ChildProcess>> cameras_;
};

// The centre pixel of a picture file.
RGB centreOf(const fs::path& file)
{
    auto image = decodeFile(file);
    if (!image)
        return { -1, -1, -1 };
    return meanPixels(*image, { double(image->width() / 2 - 8), double(image->height() / 2 - 8), 16, 16 });
}

}

TEST(PipeWireCamera, TheOnlyCameraIsFoundByDefaultShownPhotographedAndSurvivesBeingUnplugged)
{
    if (auto missing = PrivateDaemon::missingPieces(); !missing.empty())
        GTEST_SKIP() << "no private PipeWire daemon: " << missing
                     << " not installed (tools/setup --tests installs them)";
    // A camera timed as a device is, unplugged and plugged in again: GStreamer's pipewiresink
    // sometimes gives no frame to a stream that connects as it starts.
    PrivateDaemon daemon;
    daemon.startDeviceCamera("lumivane-test-camera", PrivateDaemon::cameraDescription, "YUY2", 640, 480, { 255, 0, 0 });

    // --list-cameras names the node and its format once the daemon has it.
    CameraSession session;
    const std::string listed = daemon.listWhenShown({ PrivateDaemon::cameraDescription, "YUY2 640x480" });
    EXPECT_NE(listed.find(PrivateDaemon::cameraDescription), std::string::npos) << listed;
    EXPECT_NE(listed.find("pipewire:"), std::string::npos) << listed;
    EXPECT_NE(listed.find("YUY2 640x480"), std::string::npos) << listed;

    // The camera by default: no --camera.
    const std::string shutter = CameraSession::tapShutter();
    const std::string script = std::string(untilReady) + "wait-camera\nwait 0.5\nscreenshot "
        + session.file("live.png").string() + "\n" + shutter + "wait-saved\ndump " + session.file("first.json").string()
        + "\nwait-camera-lost\nwait 0.5\nscreenshot " + session.file("lost.png").string() + "\ndump "
        + session.file("lost.json").string() + "\nwait-camera\nwait 0.5\n" + shutter + "wait-saved\nquit\n";
    auto started = daemon.startProgram(session, script);
    ChildProcess& program = *started;
    ASSERT_TRUE(program.started());

    ASSERT_TRUE(waitForPath(session.file("first.json"), 30s)) << readWholeFile(session.logFile());
    daemon.stopCamera();
    ASSERT_TRUE(waitForPath(session.file("lost.json"), 30s)) << readWholeFile(session.logFile());
    daemon.startDeviceCamera("lumivane-test-camera", PrivateDaemon::cameraDescription, "NV12", 800, 600, { 0, 0, 255 });
    auto status = program.wait(60s);
    ASSERT_TRUE(status) << "the program did not end: " << readWholeFile(session.logFile());
    EXPECT_EQ(*status, 0) << program.standardError();
    const std::string log = readWholeFile(session.logFile());

    EXPECT_NE(log.find("automatic choice: PipeWire camera"), std::string::npos) << log;
    EXPECT_NE(log.find("YUY2 640x480"), std::string::npos) << log;
    EXPECT_NE(log.find("the camera is gone"), std::string::npos) << log;
    EXPECT_NE(log.find("is back"), std::string::npos) << log;
    EXPECT_NE(log.find("NV12 800x600"), std::string::npos) << log;

    // The live picture is the camera's (under the page's translucent controls: red first).
    auto live = kit::decodeImageFile(session.file("live.png"));
    ASSERT_TRUE(live.ok()) << live.error();
    RGB shown = meanPixels(**live, { double((*live)->width() / 2 - 8), double((*live)->height() / 2 - 8), 16, 16 });
    EXPECT_GT(shown.r, shown.g + 100) << shown;
    EXPECT_GT(shown.r, shown.b + 100) << shown;
    // While the camera is gone the view says so.
    auto lost = json::parse(readWholeFile(session.file("lost.json")), nullptr, false);
    ASSERT_FALSE(lost.is_discarded());
    EXPECT_NE(lost.dump().find("No camera found"), std::string::npos);

    // Two pictures, red from the first camera, blue from its return; full size and named after it.
    ASSERT_EQ(session.shots(), (std::vector<int> { 1, 2 })) << log;
    const RGB expected[] = { { 255, 0, 0 }, { 0, 0, 255 } };
    for (int number : { 1, 2 }) {
        EXPECT_EQ(jpegComplaint(session.image(number)), "");
        RGB centre = centreOf(session.image(number));
        const RGB& want = expected[number - 1];
        EXPECT_NEAR(centre.r, want.r, 14) << "picture " << number << ": " << centre;
        EXPECT_NEAR(centre.g, want.g, 14) << "picture " << number << ": " << centre;
        EXPECT_NEAR(centre.b, want.b, 14) << "picture " << number << ": " << centre;
        auto tags = exifTags(session.image(number));
        EXPECT_EQ(tags.value("EXIF:Make", ""), PrivateDaemon::cameraDescription);
        EXPECT_EQ(tags.value("EXIF:Model", ""), PrivateDaemon::cameraDescription);
        auto picture = decodeFile(session.image(number));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 1600);
        EXPECT_EQ(picture->height(), 1200);
    }
}

// Two cameras (a phone's back and front): camera next, as the c key, switches the live
// picture and the next shot to the other one, whose name the picture carries, and back
// again: the first camera, left and taken up again, gives pictures as before. The cameras are
// timed as devices are. (GStreamer's pipewiresink is not: left unwatched longer than its
// buffers last, about half a second, it drains them all into its paused stream and never
// starts a cycle again once watched.)
TEST(PipeWireCamera, CameraNextSwitchesThePictureAndItsMakeToTheOtherCamera)
{
    if (auto missing = PrivateDaemon::missingPieces(); !missing.empty())
        GTEST_SKIP() << "no private PipeWire daemon: " << missing
                     << " not installed (tools/setup --tests installs them)";
    PrivateDaemon daemon;
    daemon.startDeviceCamera("back", "Back Camera", "RGBx", 640, 480, { 255, 0, 0 });
    ASSERT_NE(daemon.listWhenShown({ "Back Camera", "RGBx 640x480" }).find("RGBx 640x480"), std::string::npos);
    daemon.startDeviceCamera("front", "Front Camera", "I420", 1280, 960, { 0, 0, 255 });
    ASSERT_NE(daemon.listWhenShown({ "Back Camera", "Front Camera", "I420 1280x960" }).find("I420 1280x960"),
        std::string::npos);

    CameraSession session;
    const std::string shutter = CameraSession::tapShutter();
    // On the real clock, a second on the other camera: the first one is left well paused.
    auto program = daemon.startProgram(session,
        std::string(untilReady) + "wait-camera\nwait 0.5\n" + shutter + "wait-saved\ncamera next\nwait-camera\nwait 1\n"
            + shutter + "wait-saved\ncamera next\nwait-camera\nwait 0.5\n" + shutter + "wait-saved\nquit\n",
        {}, { "--realtime" });
    auto status = program->wait(60s);
    ASSERT_TRUE(status) << "the program did not end: " << readWholeFile(session.logFile());
    EXPECT_EQ(*status, 0) << program->standardError();
    const std::string log = readWholeFile(session.logFile());
    EXPECT_NE(log.find("switching from the PipeWire camera"), std::string::npos) << log;
    EXPECT_EQ(log.find("still waiting"), std::string::npos) << log;
    EXPECT_EQ(log.find("no frame for"), std::string::npos) << log;
    // A wait-camera that gave up, or a press refused or lost, names the shot missing below.
    EXPECT_EQ(log.find("still no live picture"), std::string::npos) << log;
    EXPECT_EQ(log.find("picture refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("no picture:"), std::string::npos) << log;

    ASSERT_EQ(session.shots(), (std::vector<int> { 1, 2, 3 })) << log;
    const std::pair<const char*, RGB> expected[] = { { "Back Camera", { 255, 0, 0 } },
        { "Front Camera", { 0, 0, 255 } }, { "Back Camera", { 255, 0, 0 } } };
    for (int number : { 1, 2, 3 }) {
        const auto& [name, want] = expected[number - 1];
        RGB centre = centreOf(session.image(number));
        EXPECT_NEAR(centre.r, want.r, 14) << "picture " << number << ": " << centre;
        EXPECT_NEAR(centre.g, want.g, 14) << "picture " << number << ": " << centre;
        EXPECT_NEAR(centre.b, want.b, 14) << "picture " << number << ": " << centre;
        EXPECT_EQ(exifTags(session.image(number)).value("EXIF:Make", ""), name) << "picture " << number;
    }
}

// The daemon dies and comes back (a crash, an update): the camera is lost, and back once the
// daemon and its node are, while the script waits for it on virtual time (whose clock stands
// still meanwhile: the program connects again in real time).
TEST(PipeWireCamera, TheCameraIsBackWhenTheDaemonReturnsWhileAScriptOnVirtualTimeWaits)
{
    if (auto missing = PrivateDaemon::missingPieces(); !missing.empty())
        GTEST_SKIP() << "no private PipeWire daemon: " << missing
                     << " not installed (tools/setup --tests installs them)";
    // A camera timed as a device is, as in the test of the unplugged camera.
    PrivateDaemon daemon;
    daemon.startDeviceCamera("lumivane-test-camera", PrivateDaemon::cameraDescription, "YUY2", 640, 480, { 255, 0, 0 });
    ASSERT_NE(daemon.listWhenShown({ "YUY2 640x480" }).find("YUY2 640x480"), std::string::npos);

    CameraSession session;
    // Two waits: a loaded machine may take longer than one to start the daemon again.
    auto program = daemon.startProgram(session,
        std::string(untilReady) + "wait-camera\ndump " + session.file("live.json").string()
            + "\nwait-camera-lost\ndump " + session.file("lost.json").string()
            + "\nwait-camera\nwait-camera\nwait 0.5\n" + CameraSession::tapShutter() + "wait-saved\nquit\n");
    ASSERT_TRUE(waitForPath(session.file("live.json"), 30s)) << readWholeFile(session.logFile());
    daemon.killDaemon();
    ASSERT_TRUE(waitForPath(session.file("lost.json"), 30s)) << readWholeFile(session.logFile());
    daemon.startDaemon();
    daemon.startDeviceCamera("lumivane-test-camera", PrivateDaemon::cameraDescription, "YUY2", 640, 480, { 0, 0, 255 });
    auto status = program->wait(60s);
    ASSERT_TRUE(status) << "the program did not end: " << readWholeFile(session.logFile());
    EXPECT_EQ(*status, 0) << program->standardError();
    const std::string log = readWholeFile(session.logFile());
    EXPECT_NE(log.find("the PipeWire daemon is gone"), std::string::npos) << log;
    EXPECT_NE(log.find("is back"), std::string::npos) << log;
    ASSERT_EQ(session.shots(), (std::vector<int> { 1 })) << log;
    RGB centre = centreOf(session.image(1));
    EXPECT_NEAR(centre.r, 0, 14) << centre;
    EXPECT_NEAR(centre.g, 0, 14) << centre;
    EXPECT_NEAR(centre.b, 255, 14) << centre;
}

// A node that is there but gives nothing (here: nothing links the stream, no session manager
// runs yet) ends, like a camera unplugged, with the page saying there is no camera; once
// the session manager links it and frames come, the camera is back and takes pictures.
TEST(PipeWireCamera, ACameraThatGivesNoFrameEndsInTheNoCameraStateAndRecoversWhenFramesCome)
{
    if (auto missing = PrivateDaemon::missingPieces(); !missing.empty())
        GTEST_SKIP() << "no private PipeWire daemon: " << missing
                     << " not installed (tools/setup --tests installs them)";
    PrivateDaemon daemon(false);
    daemon.startCamera("red", "YUY2", 640, 480);
    ASSERT_NE(daemon.listWhenShown({ PrivateDaemon::cameraDescription }).find(PrivateDaemon::cameraDescription),
        std::string::npos);

    CameraSession session;
    auto program = daemon.startProgram(session,
        std::string(untilReady) + "wait-camera-lost\ndump " + session.file("lost.json").string()
            + "\nwait-camera\nwait 0.5\n" + CameraSession::tapShutter() + "wait-saved\nquit\n");
    ASSERT_TRUE(waitForPath(session.file("lost.json"), 30s)) << readWholeFile(session.logFile());
    daemon.startSessionManager();
    auto status = program->wait(60s);
    ASSERT_TRUE(status) << "the program did not end: " << readWholeFile(session.logFile());
    EXPECT_EQ(*status, 0) << program->standardError();
    const std::string log = readWholeFile(session.logFile());
    EXPECT_NE(log.find("the stream was not linked to the camera in 5 seconds"), std::string::npos) << log;
    EXPECT_NE(log.find("is back"), std::string::npos) << log;

    auto lost = json::parse(readWholeFile(session.file("lost.json")), nullptr, false);
    ASSERT_FALSE(lost.is_discarded());
    EXPECT_NE(lost.dump().find("No camera found"), std::string::npos);
    ASSERT_EQ(session.shots(), (std::vector<int> { 1 })) << log;
    RGB centre = centreOf(session.image(1));
    EXPECT_NEAR(centre.r, 255, 14) << centre;
    EXPECT_NEAR(centre.g, 0, 14) << centre;
    EXPECT_NEAR(centre.b, 0, 14) << centre;
}

namespace {

// The backend's side of the camera portal's question (org.freedesktop.impl.portal.Access):
// answers AccessDialog with `response` (0 allowed, 1 refused) and counts the questions.
class StandInAccessBackend {
public:
    static constexpr const char* busName = "org.freedesktop.impl.portal.desktop.lumivanetest";

    StandInAccessBackend(std::string address, uint32_t response)
        : response_(response)
        , object_(std::move(address), introspection, vtable, this, busName)
    {
    }
    bool owned() const { return object_.ownsName(); }
    int questions()
    {
        std::lock_guard lock(mutex_);
        return questions_;
    }

private:
    static constexpr const char* introspection = R"(<node>
      <interface name="org.freedesktop.impl.portal.Access">
        <method name="AccessDialog">
          <arg type="o" name="handle" direction="in"/>
          <arg type="s" name="app_id" direction="in"/>
          <arg type="s" name="parent_window" direction="in"/>
          <arg type="s" name="title" direction="in"/>
          <arg type="s" name="subtitle" direction="in"/>
          <arg type="s" name="body" direction="in"/>
          <arg type="a{sv}" name="options" direction="in"/>
          <arg type="u" name="response" direction="out"/>
          <arg type="a{sv}" name="results" direction="out"/>
        </method>
      </interface></node>)";

    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
        GDBusMethodInvocation* invocation, gpointer user)
    {
        auto* self = static_cast<StandInAccessBackend*>(user);
        {
            std::lock_guard lock(self->mutex_);
            ++self->questions_;
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", self->response_, &results));
    }

    static constexpr GDBusInterfaceVTable vtable { onCall, nullptr, nullptr, {} };

    const uint32_t response_;
    std::mutex mutex_;
    int questions_ { 0 };
    test_support::PortalObject object_; // last: it calls back into the members above
};

// Whether the camera portal on the bus at `address` says it has a camera, asked until it
// does or `timeout` has passed.
bool portalHasCamera(const std::string& address, std::chrono::milliseconds timeout)
{
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(),
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus)
        return false;
    bool present = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!present && std::chrono::steady_clock::now() < deadline) {
        // The call itself waits for the portal to start (at most a second a try).
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop",
            "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.portal.Camera", "IsCameraPresent"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        if (!present) {
            // Not yet: the next answer comes after the portal has seen the daemon's nodes.
            GMainContext* context = g_main_context_new();
            GSource* pause = g_timeout_source_new(100);
            bool done = false;
            g_source_set_callback(
                pause,
                [](gpointer flag) {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &done, nullptr);
            g_source_attach(pause, context);
            while (!done)
                g_main_context_iteration(context, TRUE);
            g_source_unref(pause);
            g_main_context_unref(context);
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return present;
}

}

// The desktop's own camera portal between the program and the daemon, with a stand-in
// backend that answers its question: allowed, the program reaches PipeWire through the
// connection the portal hands out and takes pictures with the camera; refused, it takes no
// camera at all and the page says that access was refused.
TEST(PipeWireCamera, TheDesktopsCameraPortalIsAskedAndItsAnswerHeld)
{
    if (auto missing = PrivateDaemon::missingPieces(); !missing.empty())
        GTEST_SKIP() << "no private PipeWire daemon: " << missing
                     << " not installed (tools/setup --tests installs them)";
    const fs::path portalProgram = "/usr/libexec/xdg-desktop-portal";
    if (access(portalProgram.c_str(), X_OK) != 0)
        GTEST_SKIP() << "xdg-desktop-portal is not installed (tools/setup --tests installs it)";
    for (uint32_t answer : { 0u, 1u }) {
        SCOPED_TRACE(answer == 0 ? "allowed" : "refused");
        // A daemon each: the portal keeps the answer in the permission store.
        PrivateDaemon daemon;
        daemon.startCamera("green", "YUY2", 640, 480);
        ASSERT_NE(daemon.listWhenShown({ PrivateDaemon::cameraDescription }).find(PrivateDaemon::cameraDescription),
            std::string::npos);
        StandInAccessBackend backend(daemon.busAddress(), answer);
        ASSERT_TRUE(backend.owned());
        daemon.startPortal(portalProgram, StandInAccessBackend::busName);
        ASSERT_TRUE(portalHasCamera(daemon.busAddress(), 20s)) << daemon.portalOutput();

        CameraSession session;
        const std::string wait = answer == 0 ? "wait-camera\nwait 0.5\n" : "wait 0.5\n";
        auto program = daemon.startProgram(session,
            std::string(untilReady) + wait + CameraSession::tapShutter() + "wait-saved\ndump "
                + session.file("page.json").string() + "\nquit\n",
            daemon.busAddress());
        auto status = program->wait(60s);
        ASSERT_TRUE(status) << "the program did not end: " << readWholeFile(session.logFile());
        EXPECT_EQ(*status, 0) << program->standardError();
        const std::string log = readWholeFile(session.logFile());
        EXPECT_EQ(backend.questions(), 1);
        const std::string page = readWholeFile(session.file("page.json"));
        if (answer != 0) {
            EXPECT_NE(log.find("the camera portal said no"), std::string::npos) << log << daemon.portalOutput();
            EXPECT_NE(page.find("Camera access refused"), std::string::npos) << page;
            EXPECT_TRUE(session.shots().empty());
            continue;
        }
        EXPECT_NE(log.find("through the camera portal"), std::string::npos) << log << daemon.portalOutput();
        EXPECT_NE(log.find("automatic choice: PipeWire camera"), std::string::npos) << log;
        ASSERT_EQ(session.shots(), (std::vector<int> { 1 })) << log << daemon.portalOutput();
        RGB centre = centreOf(session.image(1));
        EXPECT_NEAR(centre.r, 0, 20) << centre;
        EXPECT_GT(centre.g, 100) << centre;
        EXPECT_NEAR(centre.b, 0, 20) << centre;
        EXPECT_EQ(exifTags(session.image(1)).value("EXIF:Make", ""), PrivateDaemon::cameraDescription);
    }
}

// A sensor that gives raw Bayer data only (PipeWire 0.3 describes it with no colour order and
// hands it to no program): --list-cameras says why it cannot be used, the default choice
// passes over it to the next camera, and asked for by name it leaves the program without a
// camera, saying why.
TEST(PipeWireCamera, ARawSensorCameraIsListedWithTheReasonAndPassedOver)
{
    if (auto missing = PrivateDaemon::missingPieces(); !missing.empty())
        GTEST_SKIP() << "no private PipeWire daemon: " << missing
                     << " not installed (tools/setup --tests installs them)";
    PrivateDaemon daemon;
    daemon.startDeviceCamera("lumivane-raw-sensor", "Raw Sensor", "bayer", 640, 480);
    ASSERT_NE(daemon.listWhenShown({ "Raw Sensor", "Bayer" }).find("Bayer"), std::string::npos);
    daemon.startCamera("red", "YUY2", 640, 480);
    const std::string listed = daemon.listWhenShown({ "Raw Sensor", PrivateDaemon::cameraDescription, "YUY2 640x480" });
    EXPECT_NE(listed.find("    Bayer (raw sensor data) 640x480\n"
                          "  not usable: it offers only raw sensor data (Bayer), which PipeWire 0.3 does not hand on"),
        std::string::npos)
        << listed;
    EXPECT_NE(listed.find("YUY2 640x480"), std::string::npos) << listed;

    CameraSession chosen;
    auto program = daemon.startProgram(chosen,
        std::string(untilReady) + "wait-camera\nwait 0.5\n" + CameraSession::tapShutter() + "wait-saved\nquit\n");
    auto status = program->wait(60s);
    ASSERT_TRUE(status) << "the program did not end: " << readWholeFile(chosen.logFile());
    EXPECT_EQ(*status, 0) << program->standardError();
    std::string log = readWholeFile(chosen.logFile());
    EXPECT_NE(log.find("passing over the PipeWire camera lumivane-raw-sensor: it offers only raw sensor data"),
        std::string::npos)
        << log;
    ASSERT_EQ(chosen.shots(), (std::vector<int> { 1 })) << log;
    EXPECT_EQ(exifTags(chosen.image(1)).value("EXIF:Make", ""), PrivateDaemon::cameraDescription);

    CameraSession named;
    program = daemon.startProgram(named,
        std::string(untilReady) + "dump " + named.file("page.json").string() + "\nquit\n", {},
        { "--camera", "pipewire:lumivane-raw-sensor" });
    status = program->wait(60s);
    ASSERT_TRUE(status) << "the program did not end: " << readWholeFile(named.logFile());
    EXPECT_EQ(*status, 0) << program->standardError();
    EXPECT_NE(program->standardError().find("the camera lumivane-raw-sensor cannot be used: it offers only raw sensor "
                                            "data (Bayer)"),
        std::string::npos)
        << program->standardError();
    EXPECT_NE(readWholeFile(named.file("page.json")).find("No camera found"), std::string::npos);
}
