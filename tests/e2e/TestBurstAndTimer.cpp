// Capture sequences seen from outside: a burst press leaves three consecutive shots, the
// self-timer holds the shot back for its countdown, and presses during a running sequence
// add nothing.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

std::string press()
{
    return CameraSession::tapShutter();
}

void expectWholeShots(const CameraSession& session, const std::vector<int>& numbers)
{
    for (int number : numbers) {
        EXPECT_EQ(jpegComplaint(session.image(number)), "") << "shot " << number;
        EXPECT_EQ(jpegComplaint(session.thumbnail(number)), "") << "shot " << number;
    }
}

TEST(BurstAndTimer, BurstPressTakesThreeConsecutiveShotsAndIgnoresPressesMeanwhile)
{
    CameraSession session;
    session.writeSettings({ { "BurstMode", 1 } });
    // The burst's pictures follow each other within hundredths of a second, so only the
    // volume presses at the moment of the tap's release come while it runs; the last press
    // comes after it and starts a new one.
    auto run = session.run(std::string(untilReady) + press() + "volume up\nvolume down\nwait 1\nwait-saved\n" + press()
        + "wait 1\nwait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(session.shots(), (std::vector<int> { 1, 2, 3, 4, 5, 6 })) << run.log;
    expectWholeShots(session, { 1, 2, 3, 4, 5, 6 });
    // The poster follows the newest shot.
    EXPECT_TRUE(readWholeFile(session.poster()) == readWholeFile(session.thumbnail(6)));
}

TEST(BurstAndTimer, OlderBuildTakesTheBurstFromTheCamerasReadyState)
{
    CameraSession session;
    session.writeSettings({ { "BurstMode", 1 } });
    auto run = session.run(std::string(untilReady) + press() + "wait 1\nwait-saved\nquit\n", {}, Build::Older);
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(session.shots(), (std::vector<int> { 1, 2, 3 })) << run.log;
}

struct TimerCase {
    const char* name;
    int burstMode;
    // What follows the first press, up to the quit; a line "press" taps the shutter.
    const char* afterPress;
    std::vector<int> shots;
};

std::ostream& operator<<(std::ostream& out, const TimerCase& c)
{
    return out << c.name;
}

class TwoSecondTimer : public testing::TestWithParam<TimerCase> { };

// With the two-second timer the figures 2 and 1 count down a second apart and the picture
// is requested a second after the 1, three seconds after the press.
TEST_P(TwoSecondTimer, ShotComesOnlyAfterTheCountdown)
{
    const auto& row = GetParam();
    CameraSession session;
    session.writeSettings({ { "TimerMode", 1 }, { "BurstMode", row.burstMode } });
    std::string after = row.afterPress;
    if (auto at = after.find("press\n"); at != std::string::npos)
        after.replace(at, 6, press());
    auto run = session.run(std::string(untilReady) + press() + after + "quit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(session.shots(), row.shots) << run.log;
    expectWholeShots(session, row.shots);
}

INSTANTIATE_TEST_SUITE_P(BurstAndTimer, TwoSecondTimer,
    // A quit during the countdown takes nothing: the shutter has not sounded yet.
    testing::Values(TimerCase { "NothingBeforeThreeSeconds", 0, "wait 2.9\n", {} },
        TimerCase { "OneShotAfterThreeSeconds", 0, "wait 3.2\nwait-saved\n", { 1 } },
        TimerCase { "PressesDuringTheCountdownAddNothing", 0,
            "wait 1\nvolume up\nwait 1\npress\nwait 1.5\nwait-saved\n", { 1 } },
        TimerCase { "BurstAfterTheCountdown", 1, "wait 3.5\nwait-saved\n", { 1, 2, 3 } }),
    [](const auto& info) { return std::string(info.param.name); });

// The countdown figure over the camera page, as the view tree shows it at three moments.
TEST(BurstAndTimer, CountdownFigureShowsTwoThenOneThenDisappears)
{
    CameraSession session;
    session.writeSettings({ { "TimerMode", 1 } });
    auto run = session.run(std::string(untilReady) + press() + "wait 1.5\ndump at-1.5.json\nwait 1\ndump at-2.5.json\n"
        + "wait 0.7\ndump at-3.2.json\nwait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    struct Moment {
        const char* dump;
        bool shown;
        const char* text;
    };
    for (const Moment& moment : { Moment { "at-1.5.json", true, "2" }, Moment { "at-2.5.json", true, "1" },
             Moment { "at-3.2.json", false, nullptr } }) {
        SCOPED_TRACE(moment.dump);
        auto tree = json::parse(readWholeFile(session.file(moment.dump)), nullptr, false);
        ASSERT_FALSE(tree.is_discarded());
        const json* label = findOutlet(tree, "burstText");
        ASSERT_TRUE(label);
        EXPECT_EQ(!label->value("hidden", true), moment.shown);
        if (moment.text) {
            EXPECT_EQ(label->value("text", ""), moment.text);
        }
    }
    EXPECT_EQ(session.shots(), std::vector<int> { 1 });
}

}
