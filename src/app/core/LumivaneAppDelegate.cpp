#include "app/core/LumivaneAppDelegateHosts.h"

#include "capture/CaptureSequencer.h"
#include "capture/GlowingCircleView.h"
#include "capture/PictureIntake.h"
#include "capture/SnapButtonView.h"
#include "info/AboutView.h"
#include "info/InfoPageButton.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/presenters/Presenter.h"
#include "kit/ui/Button.h"
#include "kit/ui/Device.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/Window.h"
#include "optionsbar/ArrowView.h"
#include "optionsbar/HideTriangleView.h"
#include "optionsbar/MenuScrollView.h"
#include "optionsbar/TransitionView.h"
#include "platform/AudioService.h"
#include "platform/CameraView.h"
#include "platform/PlatformGeneration.h"
#include "platform/SystemServices.h"
#include "platform/UsageReporter.h"
#include "processing/CameraRoll.h"
#include "processing/ImageRenderer.h"
#include "processing/SaveQueue.h"
#include "processing/SavingIndicator.h"
#include "quickview/DeleteCancelView.h"

using namespace kit;

namespace lumivane {

namespace {

constexpr const char* volumeNotification = Presenter::volumeNotificationName;

}

void registerLumivaneClasses(ClassRegistry& registry, LaunchConfiguration configuration)
{
    registry.registerClass(std::string(LumivaneAppDelegate::staticObjectClass().name()),
        [configuration = std::move(configuration), classes = &registry] {
            return std::make_shared<LumivaneAppDelegate>(configuration, classes);
        });
    registry.registerClass(TransitionView::staticObjectClass());
    registry.registerClass(SnapButtonView::staticObjectClass());
    registry.registerClass(AboutView::staticObjectClass());
    registry.registerClass(InfoPageButton::staticObjectClass());
    GlowingCircleView::registerClass(registry);
    registry.registerClass(MenuScrollView::staticObjectClass());
    registry.registerClass(HideTriangleView::staticObjectClass());
    registry.registerClass(ArrowView::staticObjectClass());
}

std::string LumivaneAppDelegate::versionString()
{
    return isOlderPlatform() ? "2.2" : "3.0";
}

LumivaneAppDelegate::LumivaneAppDelegate(const LaunchConfiguration& configuration, const ClassRegistry* classes)
    : classes(classes ? *classes : ClassRegistry::shared())
{
    const std::string& media = configuration.mediaBasePath;
    cameraRoll = std::make_unique<CameraRoll>(media.empty() ? CameraRoll::defaultMediaBasePath() : media);
    ImageRendererSettings rendererSettings;
    rendererSettings.mediaBasePath = cameraRoll->mediaBasePath();
    // Read on the processing thread for every image file: one fix's values together.
    rendererSettings.gpsProvider = [] { return GeoPosition::sharedInstance()->gpsSnapshot(); };
    renderer = std::make_unique<ImageRenderer>(std::move(rendererSettings));
    saveQueue = std::make_unique<SaveQueue>(*cameraRoll, *renderer);
    createCaptureParts();
}

LumivaneAppDelegate::~LumivaneAppDelegate()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    sequencer->cancelPendingRequests();
    if (cc && cc->delegate() == this)
        cc->setDelegate(nullptr);
    cc.reset();
    if (savingIndicator)
        savingIndicator->cancelPendingRequests();
    // The bar and its buttons may outlive the delegate in a pending message: none of them
    // may reach it, nor the thumbnails' forwarder, afterwards.
    if (buttonBar) {
        buttonBar->cancelPendingRequests();
        buttonBar->setPreviewManager(nullptr);
    }
    if (auto position = geoPosition.lock(); position && position->delegate() == this)
        position->setDelegate(nullptr);
    // The info page's alerts may still be fading out, kept alive by their own dismissal.
    for (auto* sheet : { aboutPopup.get(), confirmTap.get() }) {
        if (sheet && sheet->delegate() == this)
            sheet->setDelegate(nullptr);
    }
    // The save queue's destructor stops a running processing thread once it has written
    // every queued shot; the window goes with the members.
}

const ObjectClass& LumivaneAppDelegate::staticObjectClass()
{
    using D = LumivaneAppDelegate;
    // An option button's action: the setter with the button's state.
    auto option = [](void (D::*setter)(int)) {
        return [setter](D& d, Object* sender) {
            if (auto state = optionState(sender))
                (d.*setter)(*state);
        };
    };
    static const ObjectClass table = ObjectClass::define<D>("LumivaneAppDelegate")
                                         .selector("gotoInfoPage:", &D::gotoInfoPage)
                                         .selector("gotoCameraPage:", &D::gotoCameraPage)
                                         .selector("gotoAlbumPage:", &D::gotoAlbumPage)
                                         .selector("gotoWebsite:", &D::gotoWebsite)
                                         .selector("exitToAlbum", &D::exitToAlbum)
                                         .selector("loadAboutView", &D::loadAboutView)
                                         .selector("showHelp:", &D::showHelp)
                                         .selector("closeHelpView:", &D::closeHelpView)
                                         .selector("showAbout:", &D::showAbout)
                                         .selector("confirmDoubleTap:", &D::confirmDoubleTap)
                                         .selector("updateAboutViewLabels", &D::updateAboutViewLabels)
                                         .selector("hideDelete", &D::hideDelete)
                                         .selector("setDoubleTap", &D::setDoubleTap)
                                         .selector(
                                             "initializePhotoProcessingThread", &D::initializePhotoProcessingThread)
                                         .selector("performCapture", &D::performCapture)
                                         .selector("snap", &D::snap)
                                         .selector("stopTimer", &D::stopTimer)
                                         .selector("saveSettings", &D::saveSettings)
                                         .selector("hideOptionsLabel", &D::hideOptionsLabel)
                                         .selector("setColorStatus:", option(&D::setColorStatus))
                                         .selector("setBurstStatus:", option(&D::setBurstStatus))
                                         .selector("setTimerStatus:", option(&D::setTimerStatus))
                                         .selector("setLevelStatus:", option(&D::setLevelStatus))
                                         .selector("setZoomStatus:", option(&D::setZoomStatus))
                                         .selector("setRotateStatus:", option(&D::setRotateStatus))
                                         .selector("setSizeStatus:", option(&D::setSizeStatus))
                                         .selector("setPreviewState:", option(&D::setPreviewState))
                                         .selector("setTouchRingSize:", option(&D::setTouchRingSize))
                                         .selector("setQuietStatus:", option(&D::setQuietStatus))
                                         .outlet("window", &D::window)
                                         .outlet("mainView", &D::mainView)
                                         .outlet("aboutView", &D::aboutView)
                                         .outlet("switcher", &D::switcher)
                                         .outlet("navbar", &D::navbar)
                                         .outlet("infoButton", &D::infoButton)
                                         .outlet("albumButton", &D::albumButton)
                                         .outlet("burstText", &D::burstText)
                                         .outlet("levelerImage", &D::levelerImage)
                                         .outlet("snapButton", &D::snapButton)
                                         .outlet("progressView", &D::progressView)
                                         .outlet("buttonBar", &D::buttonBar)
                                         .outlet("downArrow", &D::downArrow);
    return table;
}

std::string LumivaneAppDelegate::localized(const std::string& key) const
{
    return Bundle::mainBundle().localizedString(key, "");
}

// Launch ---------------------------------------------------------------------------------

void LumivaneAppDelegate::awakeFromNib()
{
    // The camera preview, below everything else on the camera page, which owns it.
    const auto& registry = classes;
    auto preview = std::dynamic_pointer_cast<View>(registry.create("PLCameraView"));
    if (!preview)
        preview = std::dynamic_pointer_cast<View>(registry.create("CameraView"));
    if (preview) {
        preview->setFrame(window ? window->frame() : Rect {});
        if (mainView)
            mainView->insertSubview(preview, 0);
        cam = preview.get();
    }

    if (navbar) {
        Rect frame = navbar->frame();
        navbar->setFrame({ frame.x(), frame.y(), frame.width(), navigationBarHeight });
    }

    saveQueue->setMaxSaveQueue(initialMaxSaveQueue);
    savingIndicator = SavingIndicator::create(*saveQueue, progressView);
    savingIndicator->setColorHandler([this](Color color) { setSavingIndicatorOnColor(color); });
    saveQueue->setSavingIndicator(savingIndicator.get());
    // The roll's state changes on the processing thread (its scan, a failed write, a check);
    // the indicator follows on the main thread.
    cameraRoll->setSavingStateHandler([weak = weak_from_this()] {
        RunLoop::main().post([weak] {
            if (auto self = weak.lock())
                static_cast<LumivaneAppDelegate&>(*self).updateSavingWarning();
        });
    });
}

void LumivaneAppDelegate::applicationDidFinishLaunching(Application&)
{
    log("applicationDidFinishLaunching");
    // The reporter's application code is a build setting; it stays out of the log.
    auto code = Bundle::mainBundle().objectForInfoDictionaryKey(usageReporterCodeKey);
    UsageReporter::shared().start(code && code->is_string() ? code->get<std::string>() : "");
    if (!settings)
        settings = &UserDefaults::standardUserDefaults();
    initializeSettings();
    initializeCameraController();
    initializeViews();
    initializeNotifications();
    initializeGeoPositioning();
    RunLoop::main().perform(*this, "initializePhotoProcessingThread", nullptr, processingThreadDelay);
    if (window)
        window->makeKeyAndVisible();
}

void LumivaneAppDelegate::initializeCameraController()
{
    const auto& registry = classes;
    auto controller = std::dynamic_pointer_cast<CameraController>(registry.create("PLCameraController"));
    if (!controller)
        controller = std::dynamic_pointer_cast<CameraController>(registry.create("CameraController"));
    cc = controller;
    if (!cc) {
        log("no camera controller: running without a live picture");
        // Say so where the picture would be, and how to choose a camera.
        if (auto* preview = dynamic_cast<CameraView*>(cam))
            preview->setShowsNoCameraMessage(true);
        else if (mainView)
            mainView->insertSubview(
                CameraView::createNoCameraMessage(window ? window->frame() : mainView->bounds()), 0);
        return;
    }
    cc->setDelegate(this);
    cc->startPreview();
    if (!isOlderPlatform())
        cc->capturePhoto(0);
}

void LumivaneAppDelegate::initializeViews()
{
    createSendImage();
    createThumbnailManager();

    // An invisible button over the whole camera page that closes the delete tab.
    auto cancel = Button::create(mainView ? mainView->frame() : Rect {});
    cancel->setBackgroundColor(Color::clearColor());
    cancel->addTarget(this, "hideDelete", ControlEvent::TouchUpInside);
    cancel->setHidden(true);
    cancelButton = cancel.get();
    if (mainView)
        mainView->addSubview(cancel);

    if (auto tab = createDeleteButton()) {
        delButton = tab.get();
        if (mainView)
            mainView->addSubview(tab);
    }
    hideDelete();

    setShowLeveler(options.showsLeveler());
    if (snapButton)
        snapButton->setZoomEnabled(options.isZoomEnabled());

    createOptionsPages();

    if (infoButton)
        infoButton->setTitle(localized("INFOBUTTON"));
    if (albumButton)
        albumButton->setTitle(localized("ALBUMBUTTON"));

    if (progressView)
        progressView->setAlpha(0);
    setSavingIndicatorOnColor(Color::whiteColor());

    if (!boolValue(settings->stringForKey("OptionsBarHidden")))
        scheduleOptionsBarShow();

    RunLoop::main().perform(*this, "loadAboutViewIfNeeded", infoPagePreloadDelay, [this] { loadAboutViewIfNeeded(); });

    if (switcher)
        switcher->replaceSubview(nullptr, mainView, TransitionType::Fade, TransitionSubtype::None, Seconds(0));
}

void LumivaneAppDelegate::scheduleOptionsBarShow()
{
    if (!buttonBar || !downArrow)
        return;
    RunLoop::main().perform(*buttonBar, "showHideAction:", downArrow->sharedView(), optionsBarShowDelay);
}

void LumivaneAppDelegate::loadAboutViewIfNeeded()
{
    if (!aboutView)
        loadAboutView();
}

void LumivaneAppDelegate::initializeNotifications()
{
    Application::sharedApplication().setSystemVolumeHUDEnabled(false);
    auto& center = NotificationCenter::defaultCenter();
    if (isOlderPlatform()) {
        avs = AudioService::sharedAVSystemController();
        center.addObserver(this, volumeNotification, avs.get(), [this](const Notification& n) { hardwareSnap(n); });
        float volume = 0;
        std::string category;
        if (avs->getActiveCategoryVolume(volume, category))
            sequencer->setOldVolume(volume);
    } else {
        center.addObserver(this, volumeNotification, nullptr, [this](const Notification& n) { hardwareSnap(n); });
    }
    // The volume handler's re-entry guard starts clear with the sequence's state.
    center.addObserver(this, Device::orientationDidChangeNotification, &Device::currentDevice(),
        [this](const Notification& n) { deviceOrientationChanged(n); });
}

// Pages --------------------------------------------------------------------------------

void LumivaneAppDelegate::loadAboutView()
{
    auto contents = NibLoader::load(aboutPageName, this, {}, Bundle::mainBundle(), classes);
    if (!contents) {
        log("could not load about view");
        logf("(%s)", contents.error().c_str());
        return;
    }
    aboutPageContents = std::make_unique<NibContents>(contents.releaseValue());
    if (!aboutView)
        log("could not load about view");
}

void LumivaneAppDelegate::gotoInfoPage(Object*)
{
    if (!aboutView)
        loadAboutView();
    if (!switcher)
        return;
    if (!switcher->replaceSubview(
            mainView.get(), aboutView, TransitionType::MoveIn, TransitionSubtype::FromRight, pageSwitchDuration))
        return;
    auto back = BarButtonItem::create(localized("CAMERABUTTON"), BarButtonItemStyle::Bordered, this, "gotoCameraPage:");
    auto website = BarButtonItem::create("Website", BarButtonItemStyle::Bordered, this, "gotoWebsite:");
    auto item = NavigationItem::create("");
    item->setBackBarButtonItem(back);
    item->setLeftBarButtonItem(back);
    item->setRightBarButtonItem(website);
    if (navbar)
        navbar->pushNavigationItem(item, true);
}

void LumivaneAppDelegate::gotoCameraPage(Object*)
{
    if (!switcher)
        return;
    if (!switcher->replaceSubview(
            aboutView.get(), mainView, TransitionType::MoveIn, TransitionSubtype::FromLeft, pageSwitchDuration))
        return;
    if (navbar)
        navbar->popNavigationItemAnimated(true);
}

void LumivaneAppDelegate::gotoAlbumPage(Object*)
{
    exitToAlbum();
}

void LumivaneAppDelegate::exitToAlbum()
{
    Application::sharedApplication().launchApplicationWithIdentifier(photoAlbumIdentifier, false);
}

void LumivaneAppDelegate::gotoWebsite(Object*)
{
    auto url = Bundle::mainBundle().objectForInfoDictionaryKey(websiteURLKey);
    if (!url || !url->is_string()) {
        log("no web-site address in the application's settings");
        return;
    }
    Application::sharedApplication().openURL(url->get<std::string>());
}

void LumivaneAppDelegate::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int buttonIndex)
{
    if (&sheet == sequencer->cancelSheet())
        stopTimer();
    else if (&sheet == confirmTap.get()) {
        if (buttonIndex == 0)
            setDoubleTap();
    }
    sheet.dismissWithClickedButtonIndex(buttonIndex, true);
}

void LumivaneAppDelegate::addText2Log(const std::string& text)
{
    log(text);
}

// Lifecycle ----------------------------------------------------------------------------

void LumivaneAppDelegate::applicationWillResignActive(Application&)
{
    log("applicationWillResignActive");
    saveSettings();
}

void LumivaneAppDelegate::applicationWillTerminate(Application&)
{
    log("applicationWillTerminate");
    // The pictures whose shutter has sounded are taken from the frame at hand and queued
    // before the flush below; a countdown or a burst's pictures not yet asked for are not.
    if (cc)
        cc->deliverPendingCaptures();
    UsageReporter::shared().end();
    RunLoop::main().cancelPreviousPerformRequests(*this);
    if (savingIndicator)
        savingIndicator->cancelPendingRequests();
    sequencer->cancelPendingRequests();
    saveSettings();
    waitTillFinishedSaving();
    if (confirmedDTap)
        notify_post(shellPreferencesChangedNotification);
}

void LumivaneAppDelegate::applicationDidReceiveMemoryWarning(Application&)
{
    log("applicationDidReceiveMemoryWarning");
    if (savingIndicator)
        savingIndicator->applicationDidReceiveMemoryWarning();
}

// The save queue ------------------------------------------------------------------------

void LumivaneAppDelegate::initializePhotoProcessingThread()
{
    bool starting = !saveQueue->isStarted();
    saveQueue->initializePhotoProcessingThread();
    if (!starting)
        return;
    // On virtual time the camera-roll scan takes no time: a script sees the program ready at
    // once, as a person a moment later does, whatever the machine's speed.
    RunLoop::main().finishBeforeTimeMoves([weak = weak_from_this()] {
        if (auto self = weak.lock())
            static_cast<LumivaneAppDelegate&>(*self).saveQueue->waitUntilScanned();
    });
}

void LumivaneAppDelegate::setSavingIndicatorOnColor(Color color)
{
    if (!progressView)
        return;
    progressView->setOnColor(color);
    progressView->setNeedsDisplay();
}

void LumivaneAppDelegate::updateSavingWarning()
{
    if (!savingIndicator)
        return;
    using Warning = SavingIndicator::SavingWarning;
    Warning warning = cameraRoll->isFull() ? Warning::CameraRollFull
        : !cameraRoll->canSavePictures()   ? Warning::PicturesCannotBeSaved
                                           : Warning::None;
    savingIndicator->setSavingWarning(warning);
    if (warning == Warning::PicturesCannotBeSaved)
        checkCameraRollLater();
}

void LumivaneAppDelegate::checkCameraRollLater()
{
    // A folder made writable, a card put back or space freed is noticed within a few
    // seconds, and the indicator turns back without a press having to be refused first.
    // The check runs on the processing thread, behind the shots queued before it.
    RunLoop::main().cancelPreviousPerformRequests(*this, "checkCameraRoll");
    RunLoop::main().perform(*this, "checkCameraRoll", cameraRollCheckInterval, [this] {
        if (cameraRoll->canSavePictures() || cameraRoll->isFull())
            return;
        saveQueue->recheckCameraRoll();
        checkCameraRollLater();
    });
}

void LumivaneAppDelegate::waitTillFinishedSaving()
{
    saveQueue->waitTillFinishedSaving();
}

}
