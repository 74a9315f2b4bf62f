// The self-timer's cancel sheet: on screen during the countdown, and its button stops the shot.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

std::optional<DumpedView> cancelButton(const json& tree)
{
    for (const auto& button : findViews(tree, "UIButton")) {
        if (button.view->value("title", "") == "Cancel Timer")
            return button;
    }
    return std::nullopt;
}

TEST(TimerCancel, CancelButtonIsOnScreenAndStopsTheShot)
{
    CameraSession probe;
    probe.writeSettings({ { "TimerMode", 1 } });
    ASSERT_EQ(probe.run(std::string(untilReady) + CameraSession::tapShutter() + "wait 1.5\ndump counting.json\nquit\n")
                  .status,
        0);
    auto button = cancelButton(json::parse(readWholeFile(probe.file("counting.json")), nullptr, false));
    ASSERT_TRUE(button);
    const kit::Rect frame = button->windowFrame;
    EXPECT_GE(frame.minY(), 0);
    EXPECT_LE(frame.maxY(), 480) << "the Cancel Timer button is below the screen at y " << frame.y();

    CameraSession session;
    session.writeSettings({ { "TimerMode", 1 } });
    const std::string tapCancel = "tap " + std::to_string(frame.x() + frame.width() / 2) + " "
        + std::to_string(std::min(frame.y() + frame.height() / 2, 479.0)) + "\n";
    auto run = session.run(std::string(untilReady) + CameraSession::tapShutter() + "wait 1.2\n" + tapCancel + "wait 3\n"
        + CameraSession::tapShutter() + "wait 3.5\nwait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    // The cancelled countdown takes nothing; the next press is accepted.
    EXPECT_EQ(session.shots(), std::vector<int> { 1 }) << run.log;
}

}
