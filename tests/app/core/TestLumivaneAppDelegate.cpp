// Launch, pages, action sheets and lifecycle of the application delegate, on the manual
// clock.

#include "app/core/AppTestSupport.h"

#include "capture/CaptureSequencer.h"
#include "capture/GlowingCircleView.h"
#include "capture/SnapButtonView.h"
#include "kit/foundation/Log.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/Window.h"
#include "optionsbar/ArrowView.h"
#include "optionsbar/HideTriangleView.h"
#include "optionsbar/MenuScrollView.h"
#include "optionsbar/ScrollerButton.h"
#include "optionsbar/TransitionView.h"
#include "platform/AudioService.h"
#include "platform/CameraSource.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/CameraView.h"
#include "platform/SystemServices.h"
#include "processing/CameraRoll.h"
#include "processing/SaveQueue.h"
#include "quickview/DeleteCancelView.h"
#include "quickview/ThumbnailManager.h"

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
        return outlet<TransitionView>("switcher").layer().animationForKey(std::string(TransitionView::animationKey));
    }
    MenuScrollView* bar() const { return &outlet<MenuScrollView>("buttonBar"); }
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
    EXPECT_EQ(outlet<NavigationBar>("navbar").frame(), Rect(0, 0, 320, 53));
    EXPECT_EQ(delegate->getSaveQueue()->maxSaveQueue(), 5);
    EXPECT_FALSE(cameraPage().superview());

    Application::sharedApplication().finishLaunching();
    auto* switcher = &outlet<TransitionView>("switcher");
    ASSERT_EQ(switcher->subviews().size(), 1u);
    EXPECT_EQ(switcher->subviews()[0].get(), &cameraPage());
    auto shown = switcherAnimation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->type(), TransitionType::Fade);
    EXPECT_EQ(shown->duration(), Seconds(0));

    EXPECT_EQ(infoButton().title(), Bundle::mainBundle().localizedString("INFOBUTTON", ""));
    EXPECT_EQ(infoButton().title(), "Info");
    EXPECT_EQ(albumButton().title(), "Album");
    EXPECT_TRUE(delegate->getWindow()->isKeyWindow());
    EXPECT_FALSE(Application::sharedApplication().isSystemVolumeHUDEnabled());

    // The code-built parts of the camera page: the closed delete tab on top, the invisible
    // closing button beneath it.
    auto& page = cameraPage().subviews();
    ASSERT_GE(page.size(), 2u);
    EXPECT_EQ(page.back().get(), static_cast<View*>(&deleteTab()));
    EXPECT_EQ(page.back()->alpha(), 0);
    EXPECT_EQ(page[page.size() - 2].get(), &cancelButton());
    EXPECT_TRUE(cancelButton().isHidden());
    EXPECT_EQ(cancelButton().frame(), cameraPage().frame());
    EXPECT_TRUE(outlet<ImageView>("levelerImage").isHidden());
    EXPECT_TRUE(outlet<SnapButtonView>("snapButton").getZoomEnabled());
    EXPECT_EQ(outlet<GlowingCircleView>("progressView").alpha(), 0);
    EXPECT_EQ(outlet<GlowingCircleView>("progressView").onColor(), Color::whiteColor());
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
        EXPECT_EQ(outlet<HideTriangleView>("downArrow").direction(), c.slidesIn ? 0 : 1);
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
    EXPECT_EQ(outlet<TransitionView>("switcher").subviews()[0].get(), &cameraPage());
}

TEST_F(LumivaneAppDelegateTest, AnInfoPageLoadedByTheButtonIsNotReplacedByThePreload)
{
    provideAboutPage();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(0.3));
    infoButton().sendAction();
    View* page = delegate->getAboutView();
    ASSERT_TRUE(page);
    loop->advance(Seconds(1));
    EXPECT_EQ(delegate->getAboutView(), page);
    ASSERT_EQ(outlet<TransitionView>("switcher").subviews().size(), 1u);
    EXPECT_EQ(outlet<TransitionView>("switcher").subviews()[0].get(), page);

    // Back to the camera page with the pushed item's camera button.
    auto item = outlet<NavigationBar>("navbar").topItem();
    ASSERT_TRUE(item && item->leftBarButtonItem());
    item->leftBarButtonItem()->sendAction();
    loop->advance(Seconds(0.5));
    EXPECT_EQ(outlet<TransitionView>("switcher").subviews()[0].get(), &cameraPage());
    EXPECT_EQ(outlet<NavigationBar>("navbar").items().size(), 1u);
    EXPECT_EQ(delegate->getAboutView(), page);
}

TEST_F(LumivaneAppDelegateTest, TheInfoButtonPushesOneItemWithACameraAndAWebsiteButton)
{
    provideAboutPage();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(1.5));
    auto* navbar = &outlet<NavigationBar>("navbar");

    infoButton().sendAction();
    auto moving = switcherAnimation();
    ASSERT_TRUE(moving);
    EXPECT_EQ(moving->type(), TransitionType::MoveIn);
    EXPECT_EQ(moving->subtype(), TransitionSubtype::FromRight);
    EXPECT_EQ(moving->duration(), Seconds(0.2));
    loop->advance(Seconds(0.05));
    // A second tap while the transition runs is refused: no second item, no second swap.
    infoButton().sendAction();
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
    ASSERT_EQ(outlet<TransitionView>("switcher").subviews().size(), 1u);
    EXPECT_EQ(outlet<TransitionView>("switcher").subviews()[0].get(), &cameraPage());
    // The camera page kept its state meanwhile.
    EXPECT_EQ(cameraPreview(), nullptr);
    EXPECT_TRUE(cancelButton().superview() == &cameraPage());
}

TEST_F(LumivaneAppDelegateTest, AnInfoPageThatCannotBeLoadedShowsNothingAndTheBackButtonStillReturns)
{
    std::filesystem::remove(resources / "AboutPage.json");
    LogCapture log;
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(1.5));
    EXPECT_TRUE(log.contains("could not load about view"));
    delegate->gotoInfoPage(nullptr);
    EXPECT_FALSE(delegate->getAboutView());
    EXPECT_TRUE(outlet<TransitionView>("switcher").subviews().empty());
    EXPECT_EQ(outlet<NavigationBar>("navbar").items().size(), 2u);
    loop->advance(Seconds(0.5));
    outlet<NavigationBar>("navbar").topItem()->leftBarButtonItem()->sendAction();
    loop->advance(Seconds(0.5));
    ASSERT_EQ(outlet<TransitionView>("switcher").subviews().size(), 1u);
    EXPECT_EQ(outlet<TransitionView>("switcher").subviews()[0].get(), &cameraPage());
    EXPECT_EQ(outlet<NavigationBar>("navbar").items().size(), 1u);
}

TEST_F(LumivaneAppDelegateTest, TheAlbumAndWebsiteButtonsAskTheSystem)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    auto& application = Application::sharedApplication();
    albumButton().sendAction();
    EXPECT_EQ(application.lastLaunchedIdentifier(), "com.apple.mobileslideshow-Photos");
    EXPECT_FALSE(application.lastLaunchSuspended());
    delegate->gotoWebsite(nullptr);
    EXPECT_EQ(application.lastOpenedURL(), Bundle::mainBundle().objectForInfoDictionaryKey("LumivaneWebsiteURL"));
    EXPECT_TRUE(application.lastOpenedURL().has_value());
}

TEST_F(LumivaneAppDelegateTest, WithoutACameraClassTheProgramRunsWithoutAPicture)
{
    {
        LogCapture log;
        launch(false);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(log.contains("no camera controller: running without a live picture"));
    }
    EXPECT_EQ(cameraPreview(), nullptr);
    // In the preview's place, behind the interface file's views, the page says that there
    // is no camera and how to choose one; presses are refused.
    const auto& pageViews = cameraPage().subviews();
    ASSERT_GE(pageViews.size(), 2u);
    EXPECT_EQ(pageViews[1]->outletName(), "levelerImage");
    ASSERT_EQ(pageViews[0]->subviews().size(), 2u);
    auto* title = dynamic_cast<Label*>(pageViews[0]->subviews()[0].get());
    auto* hint = dynamic_cast<Label*>(pageViews[0]->subviews()[1].get());
    ASSERT_TRUE(title && hint);
    EXPECT_EQ(title->text(), "No camera found");
    EXPECT_NE(hint->text().find("--list-cameras"), std::string::npos);
    EXPECT_NE(hint->text().find("--camera"), std::string::npos);
    EXPECT_FALSE(pageViews[0]->isUserInteractionEnabled());
    ASSERT_TRUE(startSaveQueue());
    {
        LogCapture log;
        delegate->performCapture();
        EXPECT_TRUE(log.contains("No camera: picture refused"));
        EXPECT_FALSE(delegate->takingPicture());
    }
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
        auto* cam = cameraPreview();
        ASSERT_TRUE(cam);
        EXPECT_EQ(cam->className(), generation == PlatformGeneration::Older ? "CameraView" : "PLCameraView");
        EXPECT_EQ(cameraPage().subviews()[0].get(), cam);
        EXPECT_EQ(cam->frame(), delegate->getWindow()->frame());
        auto* controller = CameraController::sharedInstance().get();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->delegate(), delegate.get());
        EXPECT_TRUE(controller->isPreviewing());
        // Only the reference platform sends the launch request (dropped: no frame yet).
        EXPECT_EQ(
            log.contains("the request sent with the preview's start"), generation == PlatformGeneration::Reference);
        loop->advance(Seconds(0.5));
        EXPECT_TRUE(static_cast<CameraView*>(cam)->frameShown());
    }
}

TEST_F(LumivaneAppDelegateTest, TheOlderPlatformListensToItsAudioServiceOnly)
{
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
    NotificationCenter::defaultCenter().postNotification(
        AudioService::volumeDidChangeNotification, delegate->avs.get());
    EXPECT_TRUE(log.contains("Not ready to take pictures"));
}

TEST_F(LumivaneAppDelegateTest, TheActionSheetDispatchStopsTheTimerConfirmsTheShortcutAndAlwaysDismisses)
{
    launch(true); // a countdown needs a camera to take its picture
    ASSERT_FALSE(HasFatalFailure());
    auto show = [&](std::shared_ptr<ActionSheet>& sheet, std::vector<std::string> buttons) {
        sheet = ActionSheet::createAlert("", std::move(buttons), 1, delegate.get(), delegate.get());
        sheet->popupAlertAnimated(false, &cameraPage());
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
    EXPECT_EQ(outlet<GlowingCircleView>("progressView").onColor(), Color::redColor());
    EXPECT_EQ(delegate->getSaveQueue()->maxSaveQueue(), 5);
    loop->advance(Seconds(0.11));
    EXPECT_EQ(delegate->getSaveQueue()->maxSaveQueue(), 2);
    loop->advance(Seconds(5));
    EXPECT_EQ(outlet<GlowingCircleView>("progressView").onColor(), Color::redColor());
}

// A camera roll that cannot be written: the indicator shows it in red from the scan on,
// presses are refused, and the roll is checked again every two seconds, so that the
// indicator turns back and presses are taken once the folder can be made.
TEST_F(LumivaneAppDelegateTest, AnUnwritableRollIsShownRefusesPressesAndIsCheckedAgainEveryTwoSeconds)
{
    const std::filesystem::path media = folder / "media";
    std::ofstream(media) << "a file where the camera roll should be";
    testing::internal::CaptureStderr();
    launch(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(startSaveQueue());
    loop->runDue(); // the scan's word reaches the main thread
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("pictures cannot be saved in " + media.string() + ": "), std::string::npos) << told;
    auto* indicator = &outlet<GlowingCircleView>("progressView");
    EXPECT_EQ(indicator->onColor(), Color::redColor());
    EXPECT_EQ(indicator->alpha(), 1.0);

    {
        LogCapture log;
        delegate->performCapture();
        EXPECT_TRUE(log.contains("Pictures cannot be saved: picture refused"));
        EXPECT_FALSE(delegate->takingPicture());
        delegate->getSaveQueue()->waitUntilIdle(); // the check the press asked for
    }
    std::filesystem::remove(media);
    loop->advance(Seconds(1.9));
    delegate->getSaveQueue()->waitUntilIdle();
    EXPECT_FALSE(delegate->getCameraRoll().canSavePictures()) << "not checked before two seconds";
    testing::internal::CaptureStderr();
    loop->advance(Seconds(0.2));
    delegate->getSaveQueue()->waitUntilIdle();
    EXPECT_TRUE(delegate->getCameraRoll().canSavePictures());
    loop->runDue();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pictures can be saved in " + media.string() + " again\n");
    EXPECT_EQ(indicator->onColor(), Color::whiteColor());
    EXPECT_EQ(indicator->alpha(), 0.0);
    EXPECT_TRUE(std::filesystem::is_directory(media / "DCIM" / "100APPLE"));

    delegate->performCapture();
    EXPECT_TRUE(delegate->takingPicture());
    loop->advance(Seconds(1));
    delegate->getSaveQueue()->waitUntilIdle();
    terminate();
    EXPECT_TRUE(std::filesystem::exists(media / "DCIM" / "100APPLE" / "IMG_0001.JPG"));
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
    EXPECT_EQ(outlet<TransitionView>("switcher").subviews()[0].get(), &cameraPage());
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

// On the manual clock the camera-roll scan counts as instantaneous: the moment the
// processing thread starts, presses are taken.
TEST_F(LumivaneAppDelegateTest, WhenTheThreadStartsOnVirtualTimeTheRollIsReadBeforeTimeGoesOn)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(LumivaneAppDelegate::processingThreadDelay);
    EXPECT_TRUE(delegate->getSaveQueue()->isReady());
}

// A press's shots are under way until the last picture is in the queue; a termination
// meanwhile takes the picture already asked of the camera, from the frame at hand.
TEST_F(LumivaneAppDelegateTest, ShotsAreUnderWayUntilQueuedAndTerminationTakesTheOneAskedFor)
{
    auto image = [&](int number) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", number);
        return folder / "media" / "DCIM" / "100APPLE" / name;
    };
    for (auto generation : { PlatformGeneration::Reference, PlatformGeneration::Older }) {
        SCOPED_TRACE(generation == PlatformGeneration::Older ? "older" : "reference");
        TearDown();
        SetUp();
        setPlatformGeneration(generation);
        launch(true);
        ASSERT_FALSE(HasFatalFailure());
        loop->advance(Seconds(1.5));
        EXPECT_FALSE(delegate->hasShotsInProgress());

        delegate->setBurstStatus(1);
        delegate->performCapture();
        EXPECT_TRUE(delegate->hasShotsInProgress());
        loop->advance(Seconds(1));
        EXPECT_FALSE(delegate->hasShotsInProgress()) << "a burst takes well under a second";
        delegate->getSaveQueue()->waitUntilIdle();
        for (int number : { 1, 2, 3 })
            EXPECT_TRUE(std::filesystem::exists(image(number))) << number;

        delegate->setBurstStatus(0);
        delegate->performCapture();
        ASSERT_TRUE(delegate->hasShotsInProgress());
        ASSERT_EQ(CameraController::sharedInstance()->pendingCaptureCount(), 1);
        terminate();
        EXPECT_TRUE(std::filesystem::exists(image(4))) << "the picture whose shutter sounded is saved";
        EXPECT_FALSE(std::filesystem::exists(image(5)));
    }
}

namespace {

// A camera that delivers one frame at its start and can be unplugged.
class VanishingCamera final : public CameraSource {
public:
    std::string description() const override { return "camera /dev/video9"; }
    Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override
    {
        onFrame_ = std::move(onFrame);
        onFailure_ = std::move(onFailure);
        RunLoop::main().post([this] {
            frame_ = CameraSourceSynthetic::renderScene(1, 640, 480);
            if (onFrame_)
                onFrame_();
        });
        return {};
    }
    void stop() override
    {
        onFrame_ = nullptr;
        onFailure_ = nullptr;
    }
    bool hasFrame() const override { return frame_ != nullptr; }
    ImageRef currentFrame(int width, int height) override { return fitFrame(frame_, width, height); }
    void unplug()
    {
        frame_ = nullptr;
        if (auto failure = onFailure_)
            failure("camera /dev/video9: the device is gone");
    }

private:
    FrameHandler onFrame_;
    FailureHandler onFailure_;
    ImageRef frame_;
};

}

// A camera lost while a picture is awaited or a countdown runs ends the sequence: nothing is
// left under way for wait-saved to wait for.
TEST_F(LumivaneAppDelegateTest, ACameraLostDuringAShotOrACountdownLeavesNothingUnderWay)
{
    struct Case {
        const char* what;
        int timer;
    };
    for (auto generation : { PlatformGeneration::Reference, PlatformGeneration::Older }) {
        for (const Case& c : { Case { "picture awaited", 0 }, Case { "countdown", 1 } }) {
            SCOPED_TRACE(std::string(generation == PlatformGeneration::Older ? "older, " : "reference, ") + c.what);
            TearDown();
            SetUp();
            setPlatformGeneration(generation);
            auto owned = std::make_unique<VanishingCamera>();
            VanishingCamera* camera = owned.get();
            CameraController::configure(std::move(owned));
            launch(true);
            ASSERT_FALSE(HasFatalFailure());
            loop->advance(Seconds(1.5));
            delegate->setBurstStatus(1);
            delegate->setTimerStatus(c.timer);
            delegate->performCapture();
            ASSERT_TRUE(delegate->hasShotsInProgress());
            camera->unplug();
            loop->advance(Seconds(c.timer ? 3.5 : 0.5));
            EXPECT_FALSE(delegate->hasShotsInProgress());
            EXPECT_FALSE(delegate->takingPicture()) << "the shutter works again";
        }
    }
}

}

namespace {

class OptionsBarLaunchTest : public LumivaneAppDelegateTest { };

TEST_F(OptionsBarLaunchTest, EmptySettingsStartEveryOptionAtZeroButTheQuickViewDockedRight)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    auto* quickView = bar()->buttonForAction("setPreviewState:");
    ASSERT_TRUE(quickView);
    EXPECT_EQ(quickView->getCurrentState(), 2);
    for (const char* action : { "setColorStatus:", "setBurstStatus:", "setTimerStatus:", "setLevelStatus:",
             "setZoomStatus:", "setRotateStatus:", "setSizeStatus:", "setTouchRingSize:", "setQuietStatus:" }) {
        ASSERT_TRUE(bar()->buttonForAction(action)) << action;
        EXPECT_EQ(bar()->buttonForAction(action)->getCurrentState(), 0) << action;
    }
    loop->advance(Seconds(1));
    EXPECT_EQ(bar()->currentPageNumber(), 0);
    EXPECT_FALSE(bar()->hidden());
    // The thumbnails are put away while the bar shows, and come back when it goes.
    ASSERT_TRUE(LumivaneAppDelegateInternals::thumbnails(*delegate));
    EXPECT_TRUE(thumbnails().hidden());
    bar()->showHideAction(&outlet<HideTriangleView>("downArrow"));
    EXPECT_FALSE(thumbnails().hidden());
    EXPECT_EQ(outlet<SnapButtonView>("snapButton").frame(), (Rect { 0, 0, 320, 427 }));
}

TEST_F(OptionsBarLaunchTest, TheBarComesBackOnItsPageAndInItsVisibility)
{
    storeSettings({ { "OptionsBarPageNumber", 2 }, { "ImageSize", 2 }, { "QuietMode", 1 } });
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loop->advance(Seconds(1));
    EXPECT_EQ(bar()->currentPageNumber(), 2);
    EXPECT_EQ(bar()->buttonForAction("setSizeStatus:")->getCurrentState(), 2);
    EXPECT_EQ(bar()->buttonForAction("setQuietStatus:")->getCurrentState(), 1);

    // The user pages back once with the left arrow and puts the bar away.
    bar()->changePageAction(bar()->getLeftArrow());
    loop->advance(Seconds(0.3));
    bar()->showHideAction(&outlet<HideTriangleView>("downArrow"));
    EXPECT_TRUE(delegate->optionsHidden());
    terminate();
    auto saved = savedSettings();
    EXPECT_EQ(saved["OptionsBarPageNumber"], 1);
    EXPECT_EQ(saved["OptionsBarHidden"], true);
    EXPECT_EQ(saved["ImageSize"], 2);
}

}
