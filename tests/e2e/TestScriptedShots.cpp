// Scripts see the program as a person does: wait-saved returns once every shot a press has
// started is on disk, an orderly end keeps the picture whose shutter has sounded, and a
// press after the processing thread's start is never refused on virtual time.

#include "e2e/CameraSession.h"

#include <csignal>

using namespace e2e;

namespace {

std::string press()
{
    return CameraSession::tapShutter();
}

size_t countOf(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + fragment.size()))
        ++count;
    return count;
}

void expectWholeShots(const CameraSession& session, const std::vector<int>& numbers, Build build)
{
    for (int number : numbers) {
        EXPECT_EQ(jpegComplaint(session.image(number)), "") << "shot " << number;
        EXPECT_EQ(jpegComplaint(session.thumbnail(number, build)), "") << "shot " << number;
    }
}

struct SequenceCase {
    const char* name;
    int burstMode;
    int timerMode;
    std::vector<int> shots;
};

class EveryBuild : public testing::TestWithParam<Build> { };

const SequenceCase sequences[] = {
    { "single shot", 0, 0, { 1 } },
    { "burst", 1, 0, { 1, 2, 3 } },
    { "two-second timer", 0, 1, { 1 } },
    { "timer and burst", 1, 1, { 1, 2, 3 } },
};

}

// No wait between the press and wait-saved: the countdown, the burst's pictures and the
// camera's delivery pass within it. A quit ends a countdown or a burst without its missing
// pictures (below), so the shots found show that wait-saved waited for them.
TEST_P(EveryBuild, WaitSavedRightAfterAPressReturnsWithEveryShotOnDisk)
{
    const Build build = GetParam();
    for (const auto& c : sequences) {
        SCOPED_TRACE(c.name);
        CameraSession session;
        session.writeSettings({ { "BurstMode", c.burstMode }, { "TimerMode", c.timerMode } });
        auto run = session.run(std::string(untilReady) + press() + "wait-saved\ndump after.json\nquit\n", {}, build);
        ASSERT_EQ(run.status, 0) << run.standardError;
        EXPECT_EQ(session.shots(), c.shots) << run.log;
        expectWholeShots(session, c.shots, build);
        EXPECT_EQ(run.log.find("still waiting"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("Not ready to take pictures"), std::string::npos) << run.log;
        if (build == Build::Reference) {
            // Only this build writes the processing thread's lines: every shot was written
            // before the script went on.
            EXPECT_EQ(countOf(run.log, "Done Processing"), c.shots.size());
            EXPECT_LT(run.log.rfind("Done Processing"), run.log.find("script: dump")) << run.log;
        }
    }
}

// The shutter sounds at the tap's release and the picture is asked for then; a quit at once
// takes it from the frame at hand. What has not been asked for yet (a burst's second and
// third pictures, a countdown's shot) is not taken.
TEST_P(EveryBuild, QuitRightAfterAPressKeepsThePictureWhoseShutterSounded)
{
    const Build build = GetParam();
    const SequenceCase cases[] = {
        { "single shot", 0, 0, { 1 } },
        { "burst", 1, 0, { 1 } },
        { "two-second timer", 0, 1, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraSession session;
        session.writeSettings({ { "BurstMode", c.burstMode }, { "TimerMode", c.timerMode } });
        auto run = session.run(std::string(untilReady) + press() + "quit\n", {}, build);
        ASSERT_EQ(run.status, 0) << run.standardError;
        EXPECT_EQ(session.shots(), c.shots) << run.log;
        expectWholeShots(session, c.shots, build);
        if (!c.shots.empty()) {
            EXPECT_NE(
                run.log.find("camera: taking the 1 requested picture from the current frame now"), std::string::npos)
                << run.log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ScriptedShots, EveryBuild, testing::Values(Build::Reference, Build::Older),
    [](const auto& info) { return std::string(info.param == Build::Older ? "Older" : "Reference"); });

// A press before the processing thread's start is refused, and says why; wait-saved then
// has nothing to wait for.
TEST(ScriptedShots, ARefusedPressLeavesNothingToWaitFor)
{
    CameraSession session;
    auto run = session.run(press() + "wait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_TRUE(session.shots().empty()) << run.log;
    EXPECT_NE(run.log.find("Not ready to take pictures yet: the processing thread has not started"), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("wait-saved: waiting"), std::string::npos) << run.log;
}

// SIGTERM comes while the script waits, a moment after the press: the program ends in order
// with the picture saved, whether it was still being taken or already queued.
TEST(ScriptedShots, SigtermRightAfterAPressKeepsThePicture)
{
    CameraSession session;
    auto child = session.start(
        std::string(untilReady) + press() + "dump pressed.json\nwait 60\nquit\n", { "--realtime" });
    ASSERT_TRUE(testing_support::waitForFileContaining(session.file("pressed.json"), "SnapButtonView", 60s))
        << readWholeFile(session.logFile());
    child->signal(SIGTERM);
    auto run = session.finish(*child, 60s);
    ASSERT_EQ(run.status, 0) << run.standardError << run.log;
    EXPECT_NE(run.log.find("shell: terminated by a signal"), std::string::npos) << run.log;
    EXPECT_EQ(session.shots(), std::vector<int> { 1 }) << run.log;
    expectWholeShots(session, { 1 }, Build::Reference);
    std::cout << (run.log.find("camera: taking the 1 requested picture") != std::string::npos
            ? "note: the termination took the picture still being taken"
            : "note: the picture was queued before the termination came")
              << std::endl;
}

// A folder camera shows each picture for two seconds and the scan of the camera roll runs on
// the processing thread: on virtual time the press after the thread's start is still never
// refused, in both builds and on every run.
TEST(ScriptedShots, FolderCameraPressAfterTheStartIsNeverRefused)
{
    for (Build build : { Build::Reference, Build::Older }) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE((build == Build::Older ? "older, run " : "reference, run ") + std::to_string(attempt));
            CameraSession session;
            const fs::path pictures = session.file("pictures");
            fs::create_directories(pictures);
            const fs::path photo = fs::path(LUMIVANE_TEST_DATA) / "imageio" / "valid.jpg";
            for (const char* name : { "a.jpg", "b.jpg", "c.jpg" })
                fs::copy_file(photo, pictures / name);
            auto run = session.run(std::string(untilReady) + press() + "wait-saved\nquit\n",
                { "--camera", "folder:" + pictures.string() }, build);
            ASSERT_EQ(run.status, 0) << run.standardError;
            EXPECT_EQ(run.log.find("Not ready to take pictures"), std::string::npos) << run.log;
            EXPECT_EQ(session.shots(), std::vector<int> { 1 }) << run.log;
            expectWholeShots(session, { 1 }, build);
        }
    }
}

namespace e2e {

void PrintTo(Build build, std::ostream* out)
{
    *out << (build == Build::Older ? "older build" : "reference build");
}

}
