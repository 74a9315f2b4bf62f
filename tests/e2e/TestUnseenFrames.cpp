// Frames nobody sees cost nothing: a headless run on virtual time lets the synthetic camera
// deliver its frames, but a live picture is made only when a screenshot looks at one.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

// The camera view's counts in a dump: frames delivered, live pictures made of them.
std::pair<int64_t, int64_t> cameraCounts(const fs::path& dump)
{
    auto tree = json::parse(readWholeFile(dump), nullptr, false);
    if (tree.is_discarded())
        return { -1, -1 };
    auto views = findViews(tree, "PLCameraView");
    if (views.empty())
        return { -1, -1 };
    const json& view = *views.front().view;
    return { view.value("framesDelivered", int64_t(-1)), view.value("liveFramesMade", int64_t(-1)) };
}

}

TEST(UnseenFrames, AThousandSecondsOfVirtualTimeMakeNoLivePictureUntilAScreenshotLooks)
{
    CameraSession session;
    auto run = session.run("wait 1000\ndump waited.json\nscreenshot seen.png\ndump seen.json\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;

    auto [delivered, made] = cameraCounts(session.file("waited.json"));
    // 30 frames a second for 1000 s.
    EXPECT_GE(delivered, 30000) << run.log;
    EXPECT_EQ(made, 0) << "live pictures made for frames nobody saw";

    auto [deliveredThen, madeThen] = cameraCounts(session.file("seen.json"));
    EXPECT_EQ(deliveredThen, delivered) << "time does not move in a screenshot";
    EXPECT_EQ(madeThen, 1) << "the screenshot's live picture";
    EXPECT_TRUE(fs::exists(session.file("seen.png")));
}
