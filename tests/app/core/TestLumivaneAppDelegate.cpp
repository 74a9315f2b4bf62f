// Launch, pages, action sheets and lifecycle of the application delegate, on the manual
// clock.

#include "app/core/AppTestSupport.h"

#include "app/core/Placeholders.h"
#include "capture/GlowingCircleView.h"
#include "capture/SnapButtonView.h"
#include "capture/CaptureSequencer.h"
#include "kit/foundation/Log.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/Window.h"
#include "optionsbar/TransitionView.h"
#include "platform/AudioService.h"
#include "platform/CameraView.h"
#include "platform/SystemServices.h"
#include "processing/SaveQueue.h"

#include <chrono>
#include <thread>

using namespace kit;
using namespace lumivane;
using app_test::AppFixture;

namespace {

class LumivaneAppDelegateTest : public AppFixture {
protected:
    std::shared_ptr<Transition> switcherAnimation() const
    {
        return delegate->getSwitcher()->layer().animationForKey(std::string(TransitionView::animationKey));
    }
    MenuScrollViewPlaceholder* bar() const { return dynamic_cast<MenuScrollViewPlaceholder*>(delegate->getButtonBar()); }
    size_t pending() const { return loop->pendingPerformCount(*delegate); }
    // The processing thread starts 1.0 s after launch and reads the camera roll on its own
    // thread; presses are taken once it has.
    bool startSaveQueue()
    {
        loop->advance(Seconds(1.01));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!delegate->getSaveQueue()->isReady() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return delegate->getSaveQueue()->isReady();
    }
};

TEST_F(LumivaneAppDelegateTest, ColdStartShowsTheCameraPageAtOnceUnderA53PointBarTitledFromTheStringTable)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    // awakeFromNib alone: the bar is sized and the queue bounded before launch.
    EXPECT_EQ(delegate->getNavbar()->frame(), Rect(0, 0, 320, 53));
    EXPECT_EQ(delegate->getSaveQueue()->maxSaveQueue(), 5);
    EXPECT_FALSE(delegate->getMainView()->superview());

    Application::sharedApplication().finishLaunching();
    auto* switcher = delegate->getSwitcher();
    ASSERT_EQ(switcher->subviews().size(), 1u);
    EXPECT_EQ(switcher->subviews()[0].get(), delegate->getMainView());
    auto shown = switcherAnimation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->type(), TransitionType::Fade);
    EXPECT_EQ(shown->duration(), Seconds(0));

    EXPECT_EQ(delegate->getInfoButton()->title(), Bundle::mainBundle().localizedString("INFOBUTTON", ""));
    EXPECT_EQ(delegate->getInfoButton()->title(), "Info");
    EXPECT_EQ(delegate->getAlbumButton()->title(), "Album");
    EXPECT_TRUE(delegate->getWindow()->isKeyWindow());
    EXPECT_FALSE(Application::sharedApplication().isSystemVolumeHUDEnabled());

    // The code-built parts of the camera page: the invisible closing button on top.
    auto& page = delegate->getMainView()->subviews();
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back().get(), delegate->getCancelButton());
    EXPECT_TRUE(delegate->getCancelButton()->isHidden());
    EXPECT_EQ(delegate->getCancelButton()->frame(), delegate->getMainView()->frame());
    EXPECT_TRUE(delegate->getLevelerImage()->isHidden());
    EXPECT_TRUE(delegate->getSnapButton()->getZoomEnabled());
    EXPECT_EQ(delegate->getProgressView()->alpha(), 0);
    EXPECT_EQ(delegate->getProgressView()->onColor(), Color::whiteColor());
    EXPECT_EQ(delegate->getSequencer().burstCount(), 4);
    EXPECT_FALSE(delegate->takingPicture());

    loop->advance(Seconds(0.01));
    EXPECT_FALSE(switcher->isTransitioning());
}

TEST_F(LumivaneAppDelegateTest, TheOptionsBarSlidesInAfter013SecondsUnlessItWasSavedHidden)
{
    struct Case {
        const char* what;
        nlohmann::json stored;
        bool slidesIn;
    };
    for (const Case& c : { Case { "absent", nlohmann::json::object(), true },
             Case { "saved shown", { { "OptionsBarHidden", false } }, true },
             Case { "saved hidden", { { "OptionsBarHidden", true } }, false },
             Case { "saved hidden as text", { { "OptionsBarHidden", "YES" } }, false } }) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        storeSettings(c.stored);
        launch();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(bar());
        EXPECT_TRUE(bar()->hidden());
        EXPECT_EQ(loop->pendingPerformCount(*bar()), c.slidesIn ? 1u : 0u);
        loop->advance(Seconds(0.129));
        EXPECT_TRUE(bar()->hidden());
        loop->advance(Seconds(0.002));
        EXPECT_EQ(bar()->hidden(), !c.slidesIn);
        EXPECT_EQ(delegate->optionsHidden(), !c.slidesIn);
        EXPECT_EQ(bar()->showHideCount(), c.slidesIn ? 1 : 0);
    }
}

TEST_F(LumivaneAppDelegateTest, AfterOneSecondTheInfoPageIsPreloadedThenTheProcessingThreadStarts)
{
    provideAboutPage();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(delegate->getSaveQueue()->isStarted());
    EXPECT_FALSE(delegate->getAboutView());
    loop->advance(Seconds(0.999));
    EXPECT_FALSE(delegate->getSaveQueue()->isStarted());
    EXPECT_FALSE(delegate->getAboutView());
    loop->advance(Seconds(0.002));
    EXPECT_TRUE(delegate->getAboutView());
    EXPECT_TRUE(delegate->getSaveQueue()->isStarted());
    // The preloaded page is not shown until asked for.
    EXPECT_EQ(delegate->getSwitcher()->subviews()[0].get(), delegate->getMainView());
}

TEST_F(LumivaneAppDelegateTest, AnInfoPageLoadedByTheButtonIsNotReplacedByThePreload)
{
    provideAboutPage();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(0.3));
    delegate->getInfoButton()->sendAction();
    View* page = delegate->getAboutView();
    ASSERT_TRUE(page);
    loop->advance(Seconds(1));
    EXPECT_EQ(delegate->getAboutView(), page);
    ASSERT_EQ(delegate->getSwitcher()->subviews().size(), 1u);
    EXPECT_EQ(delegate->getSwitcher()->subviews()[0].get(), page);

    // Back to the camera page with the pushed item's camera button.
    auto item = delegate->getNavbar()->topItem();
    ASSERT_TRUE(item && item->leftBarButtonItem());
    item->leftBarButtonItem()->sendAction();
    loop->advance(Seconds(0.5));
    EXPECT_EQ(delegate->getSwitcher()->subviews()[0].get(), delegate->getMainView());
    EXPECT_EQ(delegate->getNavbar()->items().size(), 1u);
    EXPECT_EQ(delegate->getAboutView(), page);
}

TEST_F(LumivaneAppDelegateTest, TheInfoButtonPushesOneItemWithACameraAndAWebsiteButton)
{
    provideAboutPage();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(1.5));
    auto* navbar = delegate->getNavbar();

    delegate->getInfoButton()->sendAction();
    auto moving = switcherAnimation();
    ASSERT_TRUE(moving);
    EXPECT_EQ(moving->type(), TransitionType::MoveIn);
    EXPECT_EQ(moving->subtype(), TransitionSubtype::FromRight);
    EXPECT_EQ(moving->duration(), Seconds(0.2));
    loop->advance(Seconds(0.05));
    // A second tap while the transition runs is refused: no second item, no second swap.
    delegate->getInfoButton()->sendAction();
    delegate->invokeSelector("gotoInfoPage:", nullptr);
    EXPECT_EQ(switcherAnimation(), moving);
    ASSERT_EQ(navbar->items().size(), 2u);

    auto item = navbar->topItem();
    EXPECT_EQ(item->title(), "");
    ASSERT_TRUE(item->leftBarButtonItem() && item->rightBarButtonItem());
    EXPECT_EQ(item->backBarButtonItem(), item->leftBarButtonItem());
    EXPECT_EQ(item->leftBarButtonItem()->title(), "Camera");
    EXPECT_EQ(item->leftBarButtonItem()->style(), BarButtonItemStyle::Bordered);
    EXPECT_EQ(item->leftBarButtonItem()->action(), "gotoCameraPage:");
    EXPECT_EQ(item->rightBarButtonItem()->title(), "Website");
    EXPECT_EQ(item->rightBarButtonItem()->style(), BarButtonItemStyle::Bordered);
    EXPECT_EQ(item->rightBarButtonItem()->action(), "gotoWebsite:");

    // The back button, refused as well while its own transition runs.
    loop->advance(Seconds(0.5));
    item->leftBarButtonItem()->sendAction();
    EXPECT_EQ(switcherAnimation()->subtype(), TransitionSubtype::FromLeft);
    loop->advance(Seconds(0.05));
    delegate->gotoCameraPage(nullptr);
    loop->advance(Seconds(0.5));
    EXPECT_EQ(navbar->items().size(), 1u);
    ASSERT_EQ(delegate->getSwitcher()->subviews().size(), 1u);
    EXPECT_EQ(delegate->getSwitcher()->subviews()[0].get(), delegate->getMainView());
    // The camera page kept its state meanwhile.
    EXPECT_EQ(delegate->getCam(), nullptr);
    EXPECT_TRUE(delegate->getCancelButton()->superview() == delegate->getMainView());
}

TEST_F(LumivaneAppDelegateTest, AnInfoPageThatCannotBeLoadedShowsNothingAndTheBackButtonStillReturns)
{
    LogCapture log;
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(1.5));
    EXPECT_TRUE(log.contains("could not load about view"));
    delegate->gotoInfoPage(nullptr);
    EXPECT_FALSE(delegate->getAboutView());
    EXPECT_TRUE(delegate->getSwitcher()->subviews().empty());
    EXPECT_EQ(delegate->getNavbar()->items().size(), 2u);
    loop->advance(Seconds(0.5));
    delegate->getNavbar()->topItem()->leftBarButtonItem()->sendAction();
    loop->advance(Seconds(0.5));
    ASSERT_EQ(delegate->getSwitcher()->subviews().size(), 1u);
    EXPECT_EQ(delegate->getSwitcher()->subviews()[0].get(), delegate->getMainView());
    EXPECT_EQ(delegate->getNavbar()->items().size(), 1u);
}

TEST_F(LumivaneAppDelegateTest, TheAlbumAndWebsiteButtonsAskTheSystem)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    auto& application = Application::sharedApplication();
    delegate->getAlbumButton()->sendAction();
    EXPECT_EQ(application.lastLaunchedIdentifier(), "com.apple.mobileslideshow-Photos");
    EXPECT_FALSE(application.lastLaunchSuspended());
    delegate->gotoWebsite(nullptr);
    EXPECT_EQ(application.lastOpenedURL(), Bundle::mainBundle().objectForInfoDictionaryKey("LumivaneWebsiteURL"));
    EXPECT_TRUE(application.lastOpenedURL().has_value());
}

TEST_F(LumivaneAppDelegateTest, WithoutACameraClassTheProgramRunsWithoutAPicture)
{
    launch(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(delegate->getCam(), nullptr);
    EXPECT_EQ(delegate->getCameraController(), nullptr);
    // The preview's place is empty: the first view of the page is the interface file's.
    EXPECT_EQ(delegate->getMainView()->subviews()[0]->outletName(), "levelerImage");
    loop->advance(Seconds(2));
    delegate->snap();
    delegate->gotoInfoPage(nullptr);
    loop->advance(Seconds(1));
    delegate->gotoCameraPage(nullptr);
    loop->advance(Seconds(1));
    terminate();
    EXPECT_TRUE(std::filesystem::exists(settingsFile()));
}

TEST_F(LumivaneAppDelegateTest, TheCameraPreviewGoesBelowThePageAndTheControllerStartsWithOneRequest)
{
    for (auto generation : { PlatformGeneration::Reference, PlatformGeneration::Older }) {
        SCOPED_TRACE(generation == PlatformGeneration::Older ? "older" : "reference");
        TearDown();
        SetUp();
        setPlatformGeneration(generation);
        LogCapture log;
        launch(true);
        ASSERT_FALSE(HasFatalFailure());
        auto* cam = delegate->getCam();
        ASSERT_TRUE(cam);
        EXPECT_EQ(cam->className(), generation == PlatformGeneration::Older ? "CameraView" : "PLCameraView");
        EXPECT_EQ(delegate->getMainView()->subviews()[0].get(), cam);
        EXPECT_EQ(cam->frame(), delegate->getWindow()->frame());
        auto* controller = delegate->getCameraController();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->delegate(), delegate.get());
        EXPECT_TRUE(controller->isPreviewing());
        // Only the reference platform sends the launch request (dropped: no frame yet).
        EXPECT_EQ(log.contains("the request sent with the preview's start"), generation == PlatformGeneration::Reference);
        loop->advance(Seconds(0.5));
        EXPECT_TRUE(static_cast<CameraView*>(cam)->frameShown());
    }
}

TEST_F(LumivaneAppDelegateTest, TheOlderPlatformListensToItsAudioServiceOnly)
{
    AudioService::resetShared();
    setPlatformGeneration(PlatformGeneration::Older);
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(delegate->avs);
    EXPECT_EQ(delegate->getSequencer().oldVolume(), delegate->avs->volume());
    EXPECT_EQ(LumivaneAppDelegate::versionString(), "2.2");

    // A press before the camera roll has been read is refused with a log line: that line
    // shows which notifications count as presses.
    LogCapture log;
    NotificationCenter::defaultCenter().postNotification(AudioService::volumeDidChangeNotification, nullptr);
    EXPECT_FALSE(log.contains("Not ready to take pictures"));
    NotificationCenter::defaultCenter().postNotification(AudioService::volumeDidChangeNotification, delegate->avs.get());
    EXPECT_TRUE(log.contains("Not ready to take pictures"));
    AudioService::resetShared();
}

TEST_F(LumivaneAppDelegateTest, TheActionSheetDispatchStopsTheTimerConfirmsTheShortcutAndAlwaysDismisses)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    auto show = [&](std::shared_ptr<ActionSheet>& sheet, std::vector<std::string> buttons) {
        sheet = ActionSheet::createAlert("", std::move(buttons), 1, delegate.get(), delegate.get());
        sheet->popupAlertAnimated(false, delegate->getMainView());
        EXPECT_TRUE(sheet->isVisible());
    };

    // The self-timer's sheet: its button stops the countdown.
    ASSERT_TRUE(startSaveQueue());
    delegate->setTimerStatus(2);
    delegate->performCapture();
    ASSERT_TRUE(delegate->takingPicture());
    ActionSheet* cancelSheet = delegate->getSequencer().cancelSheet();
    ASSERT_TRUE(cancelSheet && cancelSheet->isVisible());
    loop->advance(Seconds(1.5));
    cancelSheet->clickButtonAtIndex(0);
    EXPECT_FALSE(delegate->takingPicture());
    EXPECT_FALSE(delegate->getSequencer().isCountingDown());
    EXPECT_FALSE(cancelSheet->isVisible());

    // The shortcut confirmation: only its first button confirms.
    show(delegate->confirmTap, { "Cancel", "Confirm" });
    delegate->confirmTap->clickButtonAtIndex(1);
    EXPECT_FALSE(delegate->confirmedTap());
    EXPECT_FALSE(delegate->confirmTap->isVisible());
    show(delegate->confirmTap, { "Confirm", "Cancel" });
    delegate->confirmTap->clickButtonAtIndex(0);
    EXPECT_TRUE(delegate->confirmedTap());
    EXPECT_FALSE(delegate->confirmTap->isVisible());
    auto domain = UserDefaults::standardUserDefaults().persistentDomainForName("com.apple.springboard");
    ASSERT_TRUE(domain);
    EXPECT_EQ((*domain)["SBDoubleTapURL"], "doubletap://" + Bundle::mainBundle().bundleIdentifier());

    // Any other sheet is only dismissed.
    show(delegate->aboutPopup, { "OK" });
    delegate->aboutPopup->clickButtonAtIndex(0);
    EXPECT_FALSE(delegate->aboutPopup->isVisible());
    loop->advance(Seconds(1));
}

TEST_F(LumivaneAppDelegateTest, AMemoryWarningTurnsTheIndicatorRedAndLowersTheBoundAfterATenthOfASecond)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    Application::sharedApplication().receiveMemoryWarning();
    EXPECT_EQ(delegate->getProgressView()->onColor(), Color::redColor());
    EXPECT_EQ(delegate->getSaveQueue()->maxSaveQueue(), 5);
    loop->advance(Seconds(0.11));
    EXPECT_EQ(delegate->getSaveQueue()->maxSaveQueue(), 2);
    loop->advance(Seconds(5));
    EXPECT_EQ(delegate->getProgressView()->onColor(), Color::redColor());
}

TEST_F(LumivaneAppDelegateTest, ResigningActiveSavesTheSettingsAndChangesNothingElse)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    delegate->setColorStatus(3);
    size_t before = pending();
    Application::sharedApplication().resignActive();
    EXPECT_EQ(savedSettings()["ColorMode"], 3);
    EXPECT_EQ(pending(), before);
    EXPECT_EQ(delegate->getSwitcher()->subviews()[0].get(), delegate->getMainView());
}

TEST_F(LumivaneAppDelegateTest, TerminationCancelsPendingMessagesSavesAndWaitsForTheQueue)
{
    for (bool confirmed : { false, true }) {
        SCOPED_TRACE(confirmed ? "shortcut confirmed" : "no shortcut");
        TearDown();
        SetUp();
        SystemServices::shared() = SystemServices();
        launch();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(pending(), 0u); // the preload and the thread's start
        if (confirmed)
            delegate->setDoubleTap();
        delegate->setSizeStatus(2);
        terminate();
        EXPECT_EQ(pending(), 0u);
        loop->advance(Seconds(2));
        EXPECT_FALSE(delegate->getSaveQueue()->isStarted());
        EXPECT_FALSE(delegate->getAboutView());
        EXPECT_EQ(savedSettings()["ImageSize"], 2);
        const auto& posted = SystemServices::shared().postedNotifications();
        EXPECT_EQ(std::count(posted.begin(), posted.end(), "com.apple.language.changed"), confirmed ? 1 : 0);
    }
}

TEST_F(LumivaneAppDelegateTest, TerminationAfterTheThreadStartedStopsItInOrder)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(1.5));
    ASSERT_TRUE(delegate->getSaveQueue()->isStarted());
    terminate();
    EXPECT_TRUE(std::filesystem::exists(settingsFile()));
}

}
