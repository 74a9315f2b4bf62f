/*
 * Builds the info page from the real interface file AboutPage.json, with string tables and help
 * pages written into a temporary resources folder, and checks what it shows and how it reacts to
 * touches. A test writes its strings and help file first and calls load() afterwards, since the
 * page takes both in while it loads. Touches are sent to the page's real buttons, and their effect
 * is read from labels, alphas, log lines and the owner's counters. The main bundle, the shared
 * location objects, the default text encoding and the main run loop belong to the whole process,
 * so the fixture sets them up before and clears them after every test.
 */
#include "info/AboutView.h"

#include "info/GeoPosition.h"
#include "info/InfoPageButton.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/foundation/TextEncoding.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibLoader.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace lumivane;

namespace {

// The owner the interface file expects, with the actions its buttons send.
class PageOwner final : public kit::Object {
public:
    std::string_view className() const override { return "LumivaneAppDelegate"; }
    static const kit::ObjectClass& staticObjectClass()
    {
        // Built on the first call and shared by all owners, which works because the lambdas
        // capture nothing and get their owner as an argument. The two help actions go through
        // page, so the outlet must be connected before a button sends them.
        static const kit::ObjectClass table = kit::ObjectClass::define<PageOwner>("LumivaneAppDelegate")
                                                  .selector("showHelp:",
                                                      [](PageOwner& o, kit::Object*) { o.page->loadHelpPage(); })
                                                  .selector("closeHelpView:",
                                                      [](PageOwner& o, kit::Object*) { o.page->closeHelpPage(); })
                                                  .selector(
                                                      "showAbout:", [](PageOwner& o, kit::Object*) { ++o.abouts; })
                                                  .selector("confirmDoubleTap:",
                                                      [](PageOwner& o, kit::Object*) { ++o.confirms; })
                                                  .outlet("aboutView", &PageOwner::page);
        return table;
    }
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }
    // Filled by the loader through the aboutView outlet. A test that loads twice resets it in
    // between, or load() could take the old page for a new one.
    std::shared_ptr<AboutView> page;
    int abouts { 0 };
    int confirms { 0 };
};

// The real interface file in a resources folder of the test's own, with string tables and
// help files the test writes; a manual-clock main loop and a fresh location service.
struct AboutViewTest : ::testing::Test {
    // Declared first: folder is initialized from it, and as members are destroyed in reverse order
    // the files stay on disk until everything else is gone.
    TempDirectory temp;
    std::filesystem::path folder = temp.path();
    std::shared_ptr<kit::ManualClock> clock = std::make_shared<kit::ManualClock>();
    // Takes the clock, so it must stay below it. Time on this loop passes when a test calls
    // advance().
    std::shared_ptr<kit::RunLoop> loop = kit::RunLoop::makeMain(clock);
    kit::ClassRegistry registry;
    std::shared_ptr<PageOwner> owner = std::make_shared<PageOwner>();
    std::unique_ptr<kit::NibContents> contents;

    AboutViewTest()
    {
        // The interface file comes from the source tree, so a change to the real layout is tested
        // here. copy_file() throws when the source is missing, which fails the test before its
        // body runs.
        std::filesystem::copy_file(
            std::filesystem::path(LUMIVANE_TEST_DATA) / "../../resources/AboutPage.json", folder / "AboutPage.json");
        kit::Bundle::mainBundle().setResourceDirectory(folder);
        kit::Bundle::mainBundle().setPreferredLanguage("en");
        kit::registerKitClasses(registry);
        registry.registerClass(AboutView::staticObjectClass());
        registry.registerClass(InfoPageButton::staticObjectClass());
        // The GeoPosition goes first because it hands out the location manager, then the manager
        // itself, then the new configuration is set. The position test repeats the three steps in
        // the same order.
        GeoPosition::resetSharedInstance();
        LocationManager::resetShared();
        configureLocation({ .enabled = true, .fixedLocation = std::nullopt, .scripted = true });
    }
    ~AboutViewTest() override
    {
        // Views and owner are released while the bundle, the location service and the main loop
        // still exist. Left to the member destructors, they would go after the main loop has been
        // unset below.
        contents.reset();
        owner.reset();
        GeoPosition::resetSharedInstance();
        LocationManager::resetShared();
        kit::setDefaultTextEncodingForTesting({});
        kit::Bundle::mainBundle().setPreferredLanguage({});
        kit::Bundle::mainBundle().setResourceDirectory({});
        kit::RunLoop::setMain(nullptr);
    }

    // Binary mode keeps bytes such as \xe9 exactly as given. Missing parent folders like en.lproj
    // are created, and an existing file is overwritten, so a loop may write the same name again.
    void writeFile(const std::filesystem::path& relative, const std::string& bytes)
    {
        std::filesystem::create_directories((folder / relative).parent_path());
        std::ofstream(folder / relative, std::ios::binary) << bytes;
    }
    // Writes the string table for one language. HELP_FILE carries the name without its extension:
    // "help" for "en" makes the page look for help.html, which the tests put in en.lproj.
    void strings(const std::string& language, const std::string& helpFile)
    {
        writeFile(language + ".lproj/Localizable.strings",
            "\"HELP\" = \"Help\";\n\"ABOUT\" = \"About\";\n\"HELP_FILE\" = \"" + helpFile
                + "\";\n\"GEOTAG_TITLE\" = \"Geotagging\";\n\"GEOTAG_REFRESH\" = \"Tap GPS\";\n");
    }

    // Loads the page with the test's owner and returns it by way of the outlet. A loader error is
    // recorded with its text; a page that is still missing then throws, because a function that
    // returns a reference cannot use ASSERT. The reference is good as long as owner->page holds
    // the page.
    AboutView& load()
    {
        auto loaded = kit::NibLoader::load("AboutPage", owner.get(), {}, kit::Bundle::mainBundle(), registry);
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
        if (loaded)
            contents = std::make_unique<kit::NibContents>(loaded.releaseValue());
        if (!owner->page)
            throw std::runtime_error("no page");
        return *owner->page;
    }
};

}

TEST_F(AboutViewTest, ThePositionShowsTwoSignedDecimalsAndTheHintBeforeAFix)
{
    strings("en", "help");
    AboutView& page = load();
    EXPECT_EQ(page.getGeotagLabel()->text(), "Geotagging");
    EXPECT_EQ(page.getGpstext()->text(), "Tap GPS");
    EXPECT_EQ(page.getHelpButton()->titleForState(kit::ControlState::Highlighted), "Help");
    EXPECT_EQ(page.getAboutButton()->titleForState(kit::ControlState::Normal), "About");

    struct Case {
        double latitude, longitude;
        const char* shown;
    };
    // The values are rounded, not cut: 11.5755 becomes 11.58 and -33.8688 becomes -33.87. -3.7038
    // becomes -3.70, so the trailing zero stays.
    for (const Case& c : { Case { 48.1374, 11.5755, "48.14 11.58" }, Case { -33.8688, 151.2093, "-33.87 151.21" },
             Case { 40.4168, -3.7038, "40.42 -3.70" } }) {
        // A new service for each row, so that getValuesState() below can be true only through this
        // row's fix and not through the one before.
        GeoPosition::resetSharedInstance();
        LocationManager::resetShared();
        configureLocation({ .enabled = true, .fixedLocation = std::nullopt, .scripted = true });
        auto position = GeoPosition::sharedInstance();
        // Updates are started by hand, as a manager that is not updating does not pass fixes on.
        position->locationManager()->startUpdatingLocation();
        position->locationManager()->deliverFix(c.latitude, c.longitude, 10);
        ASSERT_TRUE(position->getValuesState());
        // The test sets no delegate on the new instance, so it asks the page itself to read the
        // position again.
        page.updateGPSLabels();
        EXPECT_EQ(page.getGpstext()->text(), c.shown);
    }
}

TEST_F(AboutViewTest, TheRefreshButtonAsksForANewFixAndSaysSo)
{
    strings("en", "help");
    AboutView& page = load();
    auto manager = GeoPosition::sharedInstance()->locationManager();
    // Stopped first, so that isUpdating() below can be true only because of the button.
    manager->stopUpdatingLocation();
    kit::LogCapture log;
    page.getGpsButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    EXPECT_TRUE(log.contains("Pressed refresh GPS"));
    EXPECT_TRUE(manager->isUpdating());
    EXPECT_EQ(page.getGpstext()->text(), "Tap GPS") << "the label changes only when the fix arrives";
}

TEST_F(AboutViewTest, HelpFadesInOverThePageAndOutAgainWithItsCloseButton)
{
    strings("en", "help");
    writeFile("en.lproj/help.html", "<p>How to take pictures</p>");
    AboutView& page = load();
    kit::WebView* help = page.getHelpView();
    ASSERT_TRUE(help);
    // Subviews are ordered from back to front. The help covers the whole page, so the close button
    // has to come after it to be seen and touched.
    EXPECT_EQ(page.subviews().back().get(), page.getXButton()) << "the close button is in front of the help";
    EXPECT_EQ(page.subviews()[page.subviews().size() - 2].get(), help);
    EXPECT_EQ(help->frame(), page.frame());
    EXPECT_EQ(help->plainText(), "How to take pictures");

    // The views that give way to the help: their alpha is 0 while it is shown and 1 otherwise.
    kit::View* covered[] = { page.getHelpButton(), page.getAboutButton(), page.getGpstext(), page.getGeotagLabel(),
        page.getGpsButton(), page.getShortcutButton() };
    // Compares alpha(), which has its final value as soon as the action has run. The value on its
    // way there during the fade is presentationAlpha().
    auto expectAlphas = [&](double helpAlpha, double close, double others, const char* when) {
        EXPECT_DOUBLE_EQ(help->alpha(), helpAlpha) << when;
        EXPECT_DOUBLE_EQ(page.getXButton()->alpha(), close) << when;
        for (kit::View* view : covered)
            EXPECT_DOUBLE_EQ(view->alpha(), others) << when << " " << view->className();
    };
    expectAlphas(0, 0, 1, "loaded");

    page.getHelpButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    expectAlphas(0.7, 1, 0, "help shown");
    // Half of the fade's 0.2 s. The checks ask for a value strictly between the ends, so they do
    // not depend on the animation curve.
    loop->advance(kit::Seconds(0.1));
    EXPECT_GT(help->presentationAlpha(), 0.0);
    EXPECT_LT(help->presentationAlpha(), 0.7) << "the help fades in over 0.2 s";
    // Together with the 0.1 s above this makes 0.25 s, which is past the end of the fade.
    loop->advance(kit::Seconds(0.15));
    EXPECT_NEAR(help->presentationAlpha(), 0.7, 1e-9);

    page.getXButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    expectAlphas(0, 0, 1, "help closed");
    loop->advance(kit::Seconds(0.25));
    EXPECT_NEAR(help->presentationAlpha(), 0, 1e-9);

    // These two buttons act on the owner instead of the page. A count of exactly 1 also shows that
    // one touch sends its action once.
    page.getAboutButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    page.getShortcutButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    EXPECT_EQ(owner->abouts, 1);
    EXPECT_EQ(owner->confirms, 1);
}

TEST_F(AboutViewTest, JapaneseAndChineseHelpIsReadAsUTF8AndEveryOtherInTheDefaultEncoding)
{
    // A Latin-1 locale, where UTF-8 bytes would read as other letters.
    kit::setDefaultTextEncodingForTesting("ISO-8859-1");
    // bytes is what stands in the help file, text is the same content in UTF-8, as the page must
    // give it back.
    struct Case {
        const char* language;
        const char* helpFile;
        std::string bytes;
        std::string text;
    };
    // In the English row the single byte \xe9 must come out as the two bytes \xc3\xa9, while the
    // Chinese and Japanese bytes must come out unchanged. The German literals are split after the
    // escape because b and e are hex digits and would otherwise be read as part of it.
    const Case cases[] = {
        { "en", "help", "<p>Caf\xe9 \xd7 2</p>", "Caf\xc3\xa9 \xc3\x97 2" },
        { "zh-Hans", "help_zhcn", "<p>\xe5\xb8\xae\xe5\x8a\xa9</p>", "\xe5\xb8\xae\xe5\x8a\xa9" },
        { "ja", "help_japanese", "<p>\xe3\x83\x98\xe3\x83\xab\xe3\x83\x97</p>",
            "\xe3\x83\x98\xe3\x83\xab\xe3\x83\x97" },
        { "zh-Hant", "help_zhtw", "<p>\xe8\xaa\xaa\xe6\x98\x8e</p>", "\xe8\xaa\xaa\xe6\x98\x8e" },
        // Another language whose file is not one of the three: read in the default encoding.
        { "de", "help_german",
            "<p>\xdc"
            "ber</p>",
            "\xc3\x9c"
            "ber" },
    };
    for (const Case& c : cases) {
        strings(c.language, c.helpFile);
        writeFile(std::string(c.language) + ".lproj/" + c.helpFile + ".html", c.bytes);
        // Set before load(), which picks the string table, and through HELP_FILE the help page, by
        // this language.
        kit::Bundle::mainBundle().setPreferredLanguage(c.language);
        owner->page.reset();
        AboutView& page = load();
        // ASSERT, because the next line dereferences the result. helpText() keeps the markup,
        // plainText() is what is left without it.
        ASSERT_TRUE(page.helpText()) << c.language;
        EXPECT_EQ(*page.helpText(), "<p>" + c.text + "</p>") << c.language;
        EXPECT_EQ(page.getHelpView()->plainText(), c.text) << c.language;
    }
}

TEST_F(AboutViewTest, AMissingOrUnreadableHelpFileLeavesAnEmptyHelpAndAWorkingPage)
{
    // The C locale's ASCII cannot read UTF-8 bytes in the English help.
    kit::setDefaultTextEncodingForTesting("ANSI_X3.4-1968");
    // The missing file has to come first, since the file written in the second pass stays in the
    // folder.
    for (bool present : { false, true }) {
        strings("en", "help");
        if (present)
            writeFile("en.lproj/help.html", "<p>Caf\xc3\xa9</p>");
        owner->page.reset();
        // Started before load(), where the messages are logged, and renewed in each pass so that
        // one pass cannot match the other's message.
        kit::LogCapture log;
        AboutView& page = load();
        // Both failures look the same from here, with no text and an empty view. Only the log
        // tells them apart.
        EXPECT_FALSE(page.helpText()) << present;
        EXPECT_EQ(page.getHelpView()->plainText(), "") << present;
        EXPECT_TRUE(log.contains(present ? "help file unreadable" : "no help file help.html")) << present;
        EXPECT_EQ(page.getGpstext()->text(), "Tap GPS");
        // Opening and closing must work without any help text, or the user would be stuck on an
        // empty view.
        page.getHelpButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
        EXPECT_DOUBLE_EQ(page.getXButton()->alpha(), 1);
        page.getXButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
        EXPECT_DOUBLE_EQ(page.getHelpButton()->alpha(), 1);
    }
}

TEST_F(AboutViewTest, LinksInTheHelpOpenInsideTheHelpView)
{
    strings("en", "help");
    // The 2000px paragraph pushes the heading far below the 427 points of the view, so following
    // #keys has to scroll by more than 1000.
    writeFile("en.lproj/help.html",
        "<p><a href=\"#keys\">Keys</a></p><p style=\"height: 2000px\">x</p><h2 id=\"keys\">Keys</h2>");
    // Written to the top of the resources folder although help.html is in en.lproj: a relative
    // link in the help must be found there.
    writeFile("more.html", "<p>More help</p>");
    AboutView& page = load();
    kit::WebView* help = page.getHelpView();
    help->setFrame({ 0, 0, 320, 427 });
    // Asks the page's decision directly, so nothing is fetched from the address.
    EXPECT_TRUE(page.webViewShouldStartLoad(*help, "https://example.org/", kit::NavigationType::LinkClicked));
    EXPECT_TRUE(help->followLink("#keys"));
    EXPECT_GT(help->contentOffset().y, 1000);
    EXPECT_TRUE(help->followLink("more.html"));
    EXPECT_EQ(help->plainText(), "More help");
}
