// The options bar as a user meets it, played by a script on the synthetic camera: the bar
// slides in after the start, the arrows page through its three pages (wrapping round both
// ways), taps on its buttons change the options, and the pictures taken afterwards show
// them. Every position tapped is read from the program's own view-tree dump.

#include "e2e/CameraSession.h"

#include <map>
#include <string>

using namespace e2e;

namespace {

std::string tapAt(kit::Point p)
{
    return "tap " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
}

kit::Point middleOf(kit::Rect r)
{
    return { r.x() + r.width() / 2, r.y() + r.height() / 2 };
}

// What a dump of the open bar shows: the page, and each option button on it by its action.
struct BarView {
    int currentPage { -1 };
    bool hidden { true };
    std::map<std::string, kit::Rect> buttons;
    std::map<std::string, int> states;
    kit::Point leftArrow, rightArrow;
};

BarView readBar(const fs::path& dump)
{
    BarView bar;
    auto tree = json::parse(readWholeFile(dump), nullptr, false);
    EXPECT_FALSE(tree.is_discarded()) << dump;
    if (tree.is_discarded())
        return bar;
    auto bars = findViews(tree, "MenuScrollView");
    auto holders = findViews(tree, "TransitionView");
    EXPECT_EQ(bars.size(), 1u);
    if (bars.empty())
        return bar;
    bar.currentPage = bars[0].view->value("currentPage", -1);
    bar.hidden = bars[0].view->value("hiddenBar", true);
    for (const auto& button : findViews(tree, "ScrollerButton")) {
        std::string action = button.view->value("selector", "");
        bar.buttons[action] = button.windowFrame;
        bar.states[action] = button.view->value("state", -1);
    }
    // The arrows' chevrons lie in the margins beside the page holder, where they take taps.
    for (const auto& holder : holders) {
        if (holder.view->value("outlet", "") != "buttonHolder")
            continue;
        kit::Rect h = holder.windowFrame, b = bars[0].windowFrame;
        bar.leftArrow = { (b.x() + h.x()) / 2, h.y() + h.height() / 2 };
        bar.rightArrow = { (h.maxX() + b.maxX()) / 2, h.y() + h.height() / 2 };
    }
    return bar;
}

TEST(OptionsBar, TapsOnTheBarChangeTheOptionsAndThePicturesShowThem)
{
    // Where everything is: the three pages, reached with the right arrow.
    CameraSession probe;
    auto looked = probe.run("wait 1\ndump page1.json\nquit\n");
    ASSERT_EQ(looked.status, 0) << looked.standardError;
    BarView first = readBar(probe.file("page1.json"));
    ASSERT_FALSE(first.hidden);
    ASSERT_EQ(first.currentPage, 0);
    ASSERT_EQ(first.buttons.size(), 4u);
    std::string walk = "wait 1\n" + tapAt(first.rightArrow) + "wait 0.5\ndump page2.json\n" + tapAt(first.rightArrow)
        + "wait 0.5\ndump page3.json\n" + tapAt(first.rightArrow) + "wait 0.5\ndump page1again.json\nquit\n";
    CameraSession pages;
    ASSERT_EQ(pages.run(walk).status, 0);
    BarView second = readBar(pages.file("page2.json")), third = readBar(pages.file("page3.json"));
    EXPECT_EQ(second.currentPage, 1);
    EXPECT_EQ(third.currentPage, 2);
    EXPECT_EQ(readBar(pages.file("page1again.json")).currentPage, 0)
        << "the right arrow wraps from the last page to the first";
    ASSERT_EQ(second.buttons.count("setSizeStatus:"), 1u);
    ASSERT_EQ(third.buttons.count("setQuietStatus:"), 1u);
    ASSERT_EQ(first.buttons.count("setColorStatus:"), 1u);

    // Sepia (two taps on the colour mode), then the left arrow wraps to the last page,
    // quiet on there, the right arrow back to the first and on to the second, small size
    // (two taps), and a picture.
    CameraSession session;
    std::string script = std::string(untilReady);
    for (int i = 0; i < 2; ++i)
        script += tapAt(middleOf(first.buttons["setColorStatus:"])) + "wait 0.4\n";
    script += tapAt(first.leftArrow) + "wait 0.5\ndump wrapped.json\n";
    script += tapAt(middleOf(third.buttons["setQuietStatus:"])) + "wait 0.4\n";
    script += tapAt(first.rightArrow) + "wait 0.5\n" + tapAt(first.rightArrow) + "wait 0.5\n";
    for (int i = 0; i < 2; ++i)
        script += tapAt(middleOf(second.buttons["setSizeStatus:"])) + "wait 0.4\n";
    script += "dump chosen.json\n" + CameraSession::tapShutter() + "wait 0.5\nwait-saved\nquit\n";
    auto run = session.run(script);
    ASSERT_EQ(run.status, 0) << run.standardError << run.log;

    EXPECT_EQ(readBar(session.file("wrapped.json")).currentPage, 2)
        << "the left arrow wraps from the first page to the last";
    BarView chosen = readBar(session.file("chosen.json"));
    EXPECT_EQ(chosen.currentPage, 1);
    EXPECT_EQ(chosen.states["setSizeStatus:"], 2);

    ASSERT_EQ(session.shots(), std::vector<int> { 1 }) << run.log;
    auto tags = exifTags(session.image(1));
    EXPECT_EQ(tags.value("EXIF:ExifImageWidth", -1), 960);
    EXPECT_EQ(tags.value("EXIF:ExifImageHeight", -1), 720);
    EXPECT_EQ(jpegComplaint(session.image(1)), "");
    auto image = decodeFile(session.image(1));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 960);
    // Sepia: every area warm, red over green over blue, none of them a primary any more.
    for (kit::Rect area : { redArea, greenArea }) {
        RGB c = meanColour(*image, area);
        EXPECT_GT(c.r, c.g) << c;
        EXPECT_GT(c.g, c.b) << c;
        EXPECT_GT(c.b, 20) << c;
    }

    // The settings file keeps what the bar shows.
    auto saved = json::parse(readWholeFile(session.settings() / CameraSession::facts().settingsFile), nullptr, false);
    ASSERT_FALSE(saved.is_discarded());
    EXPECT_EQ(saved.value("ColorMode", -1), 2);
    EXPECT_EQ(saved.value("ImageSize", -1), 2);
    EXPECT_EQ(saved.value("QuietMode", -1), 1);
    EXPECT_EQ(saved.value("OptionsBarPageNumber", -1), 1);
    // With the quick view on (docked right, the default), a shot puts the bar away so that
    // its thumbnail shows.
    EXPECT_EQ(saved.value("OptionsBarHidden", false), true);
}

// The script's option command presses the bar's button, so the bar shows what it chose.
TEST(OptionsBar, TheScriptsOptionCommandIsSeenOnTheBar)
{
    CameraSession session;
    auto run = session.run("wait 1\noption color 5\noption timer 3\noption timer 1\ndump bar.json\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    BarView bar = readBar(session.file("bar.json"));
    EXPECT_EQ(bar.states["setColorStatus:"], 5);
    EXPECT_EQ(bar.states["setTimerStatus:"], 1);
    auto saved = json::parse(readWholeFile(session.settings() / CameraSession::facts().settingsFile), nullptr, false);
    EXPECT_EQ(saved.value("ColorMode", -1), 5);
    EXPECT_EQ(saved.value("TimerMode", -1), 1);
}

}
