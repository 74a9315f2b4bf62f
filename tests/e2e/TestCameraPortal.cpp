// The camera portal's "no" as the person meets it: with access refused the program takes
// no other camera, and the camera page says that access was refused (not that there is no
// camera), in the person's language.

#include "e2e/CameraSession.h"
#include "support/PrivateSessionBus.h"
#include "support/StandInCameraPortal.h"

using namespace e2e;
using test_support::PrivateSessionBus;
using test_support::StandInCameraPortal;

TEST(CameraPortal, RefusedAccessLeavesNoCameraAndThePageSaysSo)
{
    if (!PrivateSessionBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    PrivateSessionBus bus;
    StandInCameraPortal portal(bus.address(), 1);
    ASSERT_TRUE(portal.owned());
    // No PipeWire daemon beside the portal: its "no" is the only answer.
    TemporaryFolder runtime;
    const struct {
        const char* language;
        const char* title;
    } cases[] = { { "en", "Camera access refused" }, { "ja", "カメラへのアクセス拒否" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        CameraSession session;
        writeWholeFile(session.file("script.lvs"),
            std::string(untilReady) + CameraSession::tapShutter() + "wait 1\ndump "
                + session.file("refused.json").string() + "\nquit\n");
        auto arguments = session.arguments_(session.file("script.lvs"));
        arguments.resize(arguments.size() - 2); // the automatic choice: no --camera
        arguments.insert(arguments.end(), { "--language", c.language });
        auto options = session.childOptions(arguments);
        options.setEnv["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        options.setEnv["XDG_RUNTIME_DIR"] = runtime.path().string();
        options.unsetEnv.insert(options.unsetEnv.end(), { "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR" });
        ChildProcess program(programFor(Build::Reference), options);
        auto status = program.wait(60s);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_EQ(*status, 0) << program.standardError();
        const std::string log = readWholeFile(session.logFile());
        EXPECT_NE(log.find("the camera portal said no"), std::string::npos) << log;

        const std::string dump = readWholeFile(session.file("refused.json"));
        EXPECT_NE(dump.find(c.title), std::string::npos) << dump;
        EXPECT_EQ(dump.find("No camera found"), std::string::npos);
        EXPECT_EQ(dump.find("カメラが見つかりません"), std::string::npos);
        // No camera went around the refusal: the press took no picture.
        EXPECT_TRUE(session.shots().empty());
    }
    EXPECT_EQ(portal.accessRequests(), 2);
}
