// The info page as the delegate carries it: the page from its interface file, the position
// reaching it, the about alert and the start-shortcut confirmation.

#include "app/core/AppTestSupport.h"

#include "info/AboutView.h"
#include "info/GeoPosition.h"
#include "kit/foundation/Log.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/Window.h"
#include "platform/LocationManager.h"
#include "platform/SystemServices.h"

#include <algorithm>

using nlohmann::json;

namespace {

// Serves twice: as the domain name asked of the user defaults and as the stem of the JSON file
// that shellDomainFile() points at.
constexpr const char* shellDomain = "com.apple.springboard";
constexpr const char* languageChanged = "com.apple.language.changed";

// Drives the delegate with scripted positions. The position and location objects are shared by the
// whole process, so they are reset before and after each test; otherwise a fix delivered in one
// test could still be shown in the next.
class DelegateInfoPage : public app_test::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        lumivane::GeoPosition::resetSharedInstance();
        lumivane::LocationManager::resetShared();
        // With scripting on and no fixed location, no position exists until a test calls
        // deliverFix(). The refresh hint test depends on that.
        lumivane::configureLocation({ .enabled = true, .fixedLocation = std::nullopt, .scripted = true });
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        lumivane::GeoPosition::resetSharedInstance();
        lumivane::LocationManager::resetShared();
    }

    // Null both when the delegate has no about view yet and when that view is of another class, so
    // the tests also use it to ask whether the page is loaded.
    lumivane::AboutView* page() const { return dynamic_cast<lumivane::AboutView*>(delegate->getAboutView()); }
    // Gives a placeholder instead of dereferencing a null page, so a failed comparison prints a
    // readable text.
    std::string positionText() const { return page() ? page()->getGpstext()->text() : "(no page)"; }

    // Counts over the whole list kept by the shared services object. Tests therefore take the
    // count first and compare against it instead of expecting an absolute number.
    static size_t postedShellNotifications()
    {
        const auto& posted = lumivane::SystemServices::shared().postedNotifications();
        return size_t(std::count(posted.begin(), posted.end(), languageChanged));
    }

    std::filesystem::path shellDomainFile() const { return folder / "settings" / (std::string(shellDomain) + ".json"); }
};

}

TEST_F(DelegateInfoPage, AFixBeforeThePageLoadsIsShownFromItsLoadingOnAndALaterOneAtOnce)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    auto manager = lumivane::LocationManager::shared();
    // This fix arrives while there is no page to show it, so the page has to pick up the stored
    // position when it loads. The text has two decimals: 48.1374 becomes 48.14 and 11.5755 becomes
    // 11.58.
    manager->deliverFix(48.1374, 11.5755, 10);
    EXPECT_FALSE(page());
    loop->advance(kit::Seconds(1.01));
    ASSERT_TRUE(page()) << "the info page is preloaded one second after launch";
    EXPECT_EQ(positionText(), "48.14 11.58");

    // A refresh from the page, and the fix it brings.
    page()->getGpsButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    // Asking for a refresh does not blank the text; the old position stays until the next fix
    // comes in.
    EXPECT_EQ(positionText(), "48.14 11.58");
    manager->deliverFix(-33.8688, 151.2093, 10);
    EXPECT_EQ(positionText(), "-33.87 151.21");
}

TEST_F(DelegateInfoPage, WithoutAFixThePageShowsTheRefreshHintUntilOneArrives)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    // Opens the page through its button without advancing the loop to the one-second preload, so
    // loading on demand is covered too.
    infoButton().sendAction();
    ASSERT_TRUE(page());
    EXPECT_EQ(positionText(), "No position yet: tap GPS to find it.");
    EXPECT_EQ(page()->getGeotagLabel()->text(), "Geotagging");
    lumivane::LocationManager::shared()->deliverFix(-33.8688, 151.2093, 10);
    EXPECT_EQ(positionText(), "-33.87 151.21");
}

TEST_F(DelegateInfoPage, TheHelpButtonsReachThePageThroughTheDelegate)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    infoButton().sendAction();
    ASSERT_TRUE(page());
    ASSERT_TRUE(page()->helpText()) << "the English help is in the resources";
    EXPECT_NE(page()->getHelpView()->plainText().find("Where pictures are saved"), std::string::npos);
    page()->getHelpButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    // The help view is shown and hidden through its alpha alone here: 0.7 when open, 0 when
    // closed, both readable straight after the tap without advancing the loop.
    EXPECT_DOUBLE_EQ(page()->getHelpView()->alpha(), 0.7);
    page()->getXButton()->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    EXPECT_DOUBLE_EQ(page()->getHelpView()->alpha(), 0);
}

TEST_F(DelegateInfoPage, TheAboutAlertShowsTheVersionOfEachBuild)
{
    for (auto [generation, version] : { std::pair { lumivane::PlatformGeneration::Reference, "3.0" },
             std::pair { lumivane::PlatformGeneration::Older, "2.2" } }) {
        // Has to come before load(), so that the delegate is loaded under the generation whose
        // version is expected.
        lumivane::setPlatformGeneration(generation);
        load();
        ASSERT_FALSE(HasFatalFailure());
        delegate->getWindow()->makeKeyAndVisible();
        delegate->showAbout(nullptr);
        auto alert = delegate->aboutPopup;
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isAlert());
        EXPECT_EQ(alert->title(), "About Lumivane");
        // A find() result of 0 means the body starts with the name and version, for example
        // "Lumivane 3.0" for the Reference generation.
        EXPECT_EQ(alert->bodyText().find(std::string("Lumivane ") + version), 0u) << alert->bodyText();
        ASSERT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
        EXPECT_TRUE(alert->isVisible());
        alert->clickButtonAtIndex(0);
        loop->advance(kit::Seconds(0.5));
        EXPECT_FALSE(alert->isVisible());
        // The OK button has index 0, the same index as Confirm in the shortcut alert, so closing
        // this alert must not count as a confirmation.
        EXPECT_FALSE(delegate->confirmedTap());
    }
}

TEST_F(DelegateInfoPage, CancellingTheShortcutWritesNothingAndPostsNothing)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    size_t before = postedShellNotifications();
    delegate->confirmDoubleTap(nullptr);
    auto alert = delegate->confirmTap;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Start Lumivane with a shortcut?");
    EXPECT_NE(alert->bodyText().find("Ctrl+Alt+C"), std::string::npos);
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Confirm");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Cancel");
    alert->clickButtonAtIndex(1);
    EXPECT_FALSE(delegate->confirmedTap());
    // The shell notification is due at termination, so its absence is only conclusive once the
    // program has been terminated.
    terminate();
    EXPECT_FALSE(kit::UserDefaults::standardUserDefaults().persistentDomainForName(shellDomain));
    EXPECT_FALSE(std::filesystem::exists(shellDomainFile()));
    EXPECT_EQ(postedShellNotifications(), before);
}

TEST_F(DelegateInfoPage, ConfirmingTwiceWritesTheSameValueKeepsTheOtherKeysAndPostsOnceAtTermination)
{
    std::filesystem::create_directories(folder / "settings");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // launch() runs.
    std::ofstream(shellDomainFile())
        << R"({ "SBOtherSetting": "kept", "SBDoubleTapURL": "doubletap://com.example.other" })";
    launch();
    ASSERT_FALSE(HasFatalFailure());
    size_t before = postedShellNotifications();
    kit::LogCapture log;
    // The second round confirms over an already written value. Comparing the entire domain shows
    // that the old URL was replaced, the unrelated key was kept and nothing else was added.
    for (int time = 0; time < 2; ++time) {
        delegate->confirmDoubleTap(nullptr);
        ASSERT_TRUE(delegate->confirmTap);
        delegate->confirmTap->clickButtonAtIndex(0);
        loop->advance(kit::Seconds(0.5));
        EXPECT_TRUE(delegate->confirmedTap());
        auto domain = kit::UserDefaults::standardUserDefaults().persistentDomainForName(shellDomain);
        ASSERT_TRUE(domain);
        EXPECT_EQ(
            *domain, (json { { "SBOtherSetting", "kept" }, { "SBDoubleTapURL", "doubletap://org.lumivane.camera" } }))
            << "time " << time;
    }
    EXPECT_EQ(postedShellNotifications(), before) << "posted only at termination";
    EXPECT_TRUE(log.contains("start shortcut:"));
    terminate();
    // Two confirmations, one notification: the count stays at its starting value through both
    // rounds and rises by exactly one here.
    EXPECT_EQ(postedShellNotifications(), before + 1);
    std::ifstream file(shellDomainFile());
    json written = json::parse(file, nullptr, false);
    EXPECT_EQ(written["SBDoubleTapURL"], "doubletap://org.lumivane.camera");
    EXPECT_EQ(written["SBOtherSetting"], "kept");
}
