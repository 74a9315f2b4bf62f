// The info page as a user reaches it: the Info button, the help faded in and out, the about
// alert, back to the camera; the help in the user's language.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

// Points of the window (320 x 480; the page lies under the 53-point navigation bar).
constexpr const char* tapInfo = "tap 27 26\n"; // the bar's left button: Info, then Camera
constexpr const char* tapHelp = "tap 87 291\n"; // Help
constexpr const char* tapAbout = "tap 232 291\n"; // About
constexpr const char* tapClose = "tap 290 78\n"; // the help's close button
constexpr const char* tapAlertButton = "tap 160 289\n"; // the about alert's OK

// Gives -1 both for an outlet missing from the tree and for a view without an alpha entry, so a
// check against 0 or 1 fails instead of taking a missing view for a hidden one.
double alphaOf(const json& tree, const std::string& outlet)
{
    const json* view = findOutlet(tree, outlet);
    return view ? view->value("alpha", -1.0) : -1.0;
}

// With exceptions turned off, a malformed dump comes back as a discarded value rather than
// throwing here.
json dumped(const CameraSession& session, const std::string& name)
{
    return json::parse(readWholeFile(session.file(name)), nullptr, false);
}

// The half second lets a fade reach its end before the tree is written; the tests compare final
// alpha values, which a dump in mid-fade would not show.
std::string dumpAs(const std::string& name)
{
    return "wait 0.5\ndump " + name + "\n";
}

}

TEST(InfoPage, HelpInAndOutAboutAndBackToTheCamera)
{
    for (auto [build, version] : { std::pair { Build::Reference, "3.0" }, std::pair { Build::Older, "2.2" } }) {
        CameraSession session;
        // The whole visit is one script, and the dumps are read only after the program has ended.
        // tapInfo comes twice because the same spot of the bar leads in and then back; the alert
        // is dismissed before the second one.
        std::string script = std::string(untilReady) + tapInfo + dumpAs("info.json") + tapHelp + dumpAs("help.json")
            + tapClose + dumpAs("closed.json") + tapAbout + dumpAs("about.json") + tapAlertButton
            + dumpAs("dismissed.json") + tapInfo + dumpAs("back.json") + "quit\n";
        RunResult run = session.run(script, {}, build);
        ASSERT_EQ(run.status, 0) << run.standardError;
        EXPECT_EQ(run.log.find("could not load about view"), std::string::npos) << run.log;

        json info = dumped(session, "info.json");
        ASSERT_TRUE(findOutlet(info, "aboutView")) << "the info page is not shown";
        EXPECT_FALSE(findOutlet(info, "mainView"));
        EXPECT_EQ((*findOutlet(info, "geotagLabel"))["text"], "Geotagging");
        EXPECT_EQ((*findOutlet(info, "gpstext"))["text"], "No position yet: tap GPS to find it.");
        EXPECT_EQ(alphaOf(info, "xButton"), 0);
        // The pointer leads into the tree it was found in, so each dump keeps its own variable and
        // help is looked up again for the next one.
        const json* help = findClass(info, "UIWebView");
        ASSERT_TRUE(help);
        EXPECT_EQ(help->value("alpha", -1.0), 0);

        json shown = dumped(session, "help.json");
        help = findClass(shown, "UIWebView");
        ASSERT_TRUE(help);
        // The comparison is exact: the dump has to give the number as 0.7, and a float widened to
        // 0.699999988 would fail.
        EXPECT_EQ(help->value("alpha", -1.0), 0.7);
        EXPECT_NE(help->value("text", "").find("Where pictures are saved"), std::string::npos);
        EXPECT_EQ(alphaOf(shown, "xButton"), 1);
        for (const char* covered : { "helpButton", "aboutButton", "gpsButton", "gpstext", "geotagLabel" })
            EXPECT_EQ(alphaOf(shown, covered), 0) << covered;

        json closed = dumped(session, "closed.json");
        // Closing only fades the help: its view is still expected in the tree, at alpha 0.
        EXPECT_EQ(findClass(closed, "UIWebView")->value("alpha", -1.0), 0);
        EXPECT_EQ(alphaOf(closed, "xButton"), 0);
        for (const char* covered : { "helpButton", "aboutButton", "gpsButton", "gpstext", "geotagLabel" })
            EXPECT_EQ(alphaOf(closed, covered), 1) << covered;

        json about = dumped(session, "about.json");
        const json* alert = findClass(about, "UIActionSheet");
        ASSERT_TRUE(alert) << "no about alert";
        EXPECT_EQ((*alert)["title"], "About Lumivane");
        // Position 0 means the text begins with the name and this build's number, such as
        // "Lumivane 2.2" for the older one; what follows is left open.
        EXPECT_EQ((*alert)["bodyText"].get<std::string>().find(std::string("Lumivane ") + version), 0u);
        EXPECT_EQ((*alert)["buttons"], json::array({ "OK" }));
        EXPECT_FALSE(findClass(dumped(session, "dismissed.json"), "UIActionSheet")) << "OK did not close the alert";

        json back = dumped(session, "back.json");
        EXPECT_TRUE(findOutlet(back, "mainView"));
        EXPECT_FALSE(findOutlet(back, "aboutView"));
    }
}

TEST(InfoPage, TheHelpIsInTheUsersLanguage)
{
    struct Case {
        const char* language;
        const char* helpText; // a heading of that language's help
        const char* title; // the geotagging title
    };
    for (const Case& c : { Case { "ja", "写真の保存場所", "位置情報タグ" },
             Case { "zh-Hans", "照片保存在哪里", "地理标记" }, Case { "zh-Hant", "照片儲存在哪裡", "地理標記" } }) {
        CameraSession session;
        RunResult run = session.run(
            std::string(untilReady) + tapInfo + tapHelp + dumpAs("help.json") + "quit\n", { "--language", c.language });
        ASSERT_EQ(run.status, 0) << run.standardError;
        json tree = dumped(session, "help.json");
        const json* help = findClass(tree, "UIWebView");
        ASSERT_TRUE(help) << c.language;
        EXPECT_EQ(help->value("alpha", -1.0), 0.7) << c.language;
        EXPECT_NE(help->value("text", "").find(c.helpText), std::string::npos) << c.language;
        // The title can be read although the open help has faded its label to alpha 0, since the
        // label stays in the tree.
        EXPECT_EQ((*findOutlet(tree, "geotagLabel"))["text"], c.title);
    }
}
