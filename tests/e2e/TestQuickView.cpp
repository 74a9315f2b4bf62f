// The quick view as a user meets it: the last four shots stack at the right of the camera
// page, a sideways drag opens the tab, and Delete takes the shot's files off the roll.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

std::string point(kit::Point p)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f", p.x, p.y);
    return text;
}

json readDump(const CameraSession& session, const char* name)
{
    return json::parse(readWholeFile(session.file(name)), nullptr, false);
}

kit::Point centre(const kit::Rect& r)
{
    return { r.midX(), r.midY() };
}

}

TEST(QuickView, FiveShotsLeaveFourThumbnailsAndADraggedOneIsDeletedWithItsFiles)
{
    const std::string shot = CameraSession::tapShutter() + "wait-saved\nwait 0.5\n";

    // Where the newest thumbnail docks, in window points.
    kit::Rect dock;
    {
        CameraSession probe;
        auto run = probe.run(std::string(untilReady) + shot + "dump probe.json\nquit\n");
        ASSERT_EQ(run.status, 0) << run.standardError;
        auto tree = readDump(probe, "probe.json");
        auto thumbnails = findViews(tree, "ThumbnailView");
        ASSERT_EQ(thumbnails.size(), 1u);
        dock = thumbnails[0].windowFrame;
    }
    kit::Point newest = centre(dock);
    // The tab comes in at the left edge at the thumbnail's height; Delete lies 10 to 70
    // points from the page's left edge, which is the window's.
    kit::Point deleteButton { 40, newest.y };

    CameraSession session;
    std::string script = untilReady;
    for (int i = 0; i < 5; ++i)
        script += shot;
    script += "dump stack.json\n";
    script += "tap " + point(newest) + "\nwait 0.5\n"; // fan out
    script += "drag " + point(newest) + " " + point({ newest.x - 170, newest.y }) + " 0.5\nwait 0.5\n";
    script += "dump tab.json\nscreenshot tab.png\n";
    script += "tap " + point(deleteButton) + "\nwait-saved\nwait 0.5\ndump after.json\n";
    // The quick-view option: the stack to the left edge, then off.
    script += "option preview 1\nwait 0.5\ndump left.json\noption preview 0\nwait 0.5\ndump off.json\nquit\n";
    auto run = session.run(script);
    ASSERT_EQ(run.status, 0) << run.standardError;

    auto indexes = [](const json& tree) {
        std::vector<int> found;
        for (const auto& view : findViews(tree, "ThumbnailView"))
            found.push_back(view.view->value("imageIndex", -1));
        return found;
    };
    EXPECT_EQ(indexes(readDump(session, "stack.json")), (std::vector<int> { 2, 3, 4, 5 }));

    auto tab = readDump(session, "tab.json");
    auto tabs = findViews(tab, "DeleteCancelView");
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].view->value("alpha", 0.0), 1.0);
    EXPECT_NEAR(tabs[0].windowFrame.x(), 0, 1e-6) << "slid in from the left edge";
    EXPECT_NEAR(tabs[0].windowFrame.midY(), newest.y, 1e-6);
    std::vector<std::string> titles;
    for (const auto& button : (*tabs[0].view)["subviews"])
        titles.push_back(button.value("title", ""));
    EXPECT_EQ(titles, (std::vector<std::string> { "Delete", "Email" })) << "the newest shot is written";
    auto thumbnails = findViews(tab, "ThumbnailView");
    ASSERT_EQ(thumbnails.size(), 4u);
    EXPECT_LT(centre(thumbnails[0].windowFrame).y, newest.y - 3 * 84) << "fanned out";

    EXPECT_EQ(session.shots(), (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_FALSE(fs::exists(session.thumbnail(5)));
    EXPECT_TRUE(fs::exists(session.thumbnail(4)));
    auto after = readDump(session, "after.json");
    EXPECT_EQ(indexes(after), (std::vector<int> { 2, 3, 4 }));
    EXPECT_EQ(findViews(after, "DeleteCancelView")[0].view->value("alpha", 1.0), 0.0);

    auto left = readDump(session, "left.json");
    for (const auto& view : findViews(left, "ThumbnailView")) {
        EXPECT_NEAR(centre(view.windowFrame).x, 31.6, 1e-3);
        EXPECT_EQ(view.view->value("alpha", 0.0), 1.0);
    }
    auto offTree = readDump(session, "off.json");
    auto off = findViews(offTree, "ThumbnailView");
    ASSERT_EQ(off.size(), 3u);
    for (const auto& view : off)
        EXPECT_EQ(view.view->value("alpha", 1.0), 0.0) << "switched off";
}
