#include "app/core/LumivaneAppDelegateHosts.h"

#include "app/core/Placeholders.h"
#include "capture/CaptureSequencer.h"
#include "capture/GlowingCircleView.h"
#include "capture/PictureIntake.h"
#include "capture/SnapButtonView.h"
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
#include "optionsbar/TransitionView.h"
#include "platform/AudioService.h"
#include "platform/PlatformGeneration.h"
#include "platform/SystemServices.h"
#include "platform/UsageReporter.h"
#include "processing/CameraRoll.h"
#include "processing/ImageRenderer.h"
#include "processing/SaveQueue.h"
#include "processing/SavingIndicator.h"

#include <atomic>
#include <mutex>

using namespace kit;

namespace lumivane {

namespace {

std::mutex mediaOptionMutex;
std::string mediaOption; // guarded by mediaOptionMutex
std::atomic<const ClassRegistry*> lookupRegistry { nullptr };

constexpr const char* volumeNotification = Presenter::volumeNotificationName;

// An outlet to a view the superview owns: a plain pointer of the wanted class.
template<typename T>
bool assignView(T*& slot, const std::shared_ptr<Object>& value)
{
    slot = dynamic_cast<T*>(value.get());
    return slot != nullptr;
}

}

void registerLumivaneClasses(ClassRegistry& registry)
{
    registry.registerClass("LumivaneAppDelegate", [] { return std::make_shared<LumivaneAppDelegate>(); });
    TransitionView::registerClass(registry);
    SnapButtonView::registerClass(registry);
    GlowingCircleView::registerClass(registry);
    registerPlaceholderClasses(registry);
}

void LumivaneAppDelegate::setMediaBasePathOption(std::string path)
{
    std::lock_guard lock(mediaOptionMutex);
    mediaOption = std::move(path);
}

std::string LumivaneAppDelegate::mediaBasePathOption()
{
    std::lock_guard lock(mediaOptionMutex);
    return mediaOption;
}

void LumivaneAppDelegate::setClassLookupRegistry(const ClassRegistry* registry)
{
    lookupRegistry = registry;
}

const ClassRegistry& LumivaneAppDelegate::classLookupRegistry()
{
    const ClassRegistry* registry = lookupRegistry;
    return registry ? *registry : ClassRegistry::shared();
}

std::string LumivaneAppDelegate::versionString()
{
    return isOlderPlatform() ? "2.2" : "3.0";
}

LumivaneAppDelegate::LumivaneAppDelegate()
{
    std::string media = mediaBasePathOption();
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
    if (auto position = geoPosition.lock(); position && position->delegate() == this)
        position->setDelegate(nullptr);
    // The save queue's destructor stops a running processing thread once it has written
    // every queued shot; the window goes with the members.
}

// Selectors: nib actions, bar button items, delayed messages and option buttons.
const std::map<std::string, LumivaneAppDelegate::Action, std::less<>>& LumivaneAppDelegate::actions()
{
    using D = LumivaneAppDelegate;
    static const std::map<std::string, Action, std::less<>> table {
        { "gotoInfoPage:", [](D& d, Object* s) { d.gotoInfoPage(s); } },
        { "gotoCameraPage:", [](D& d, Object* s) { d.gotoCameraPage(s); } },
        { "gotoAlbumPage:", [](D& d, Object* s) { d.gotoAlbumPage(s); } },
        { "gotoWebsite:", [](D& d, Object* s) { d.gotoWebsite(s); } },
        { "exitToAlbum", [](D& d, Object*) { d.exitToAlbum(); } },
        { "loadAboutView", [](D& d, Object*) { d.loadAboutView(); } },
        { "hideDelete", [](D& d, Object*) { d.hideDelete(); } },
        { "setDoubleTap", [](D& d, Object*) { d.setDoubleTap(); } },
        { "initializePhotoProcessingThread", [](D& d, Object*) { d.initializePhotoProcessingThread(); } },
        { "performCapture", [](D& d, Object*) { d.performCapture(); } },
        { "snap", [](D& d, Object*) { d.snap(); } },
        { "stopTimer", [](D& d, Object*) { d.stopTimer(); } },
        { "saveSettings", [](D& d, Object*) { d.saveSettings(); } },
        { "setColorStatus:", [](D& d, Object* s) { d.setColorStatus(optionState(s)); } },
        { "setBurstStatus:", [](D& d, Object* s) { d.setBurstStatus(optionState(s)); } },
        { "setTimerStatus:", [](D& d, Object* s) { d.setTimerStatus(optionState(s)); } },
        { "setLevelStatus:", [](D& d, Object* s) { d.setLevelStatus(optionState(s)); } },
        { "setZoomStatus:", [](D& d, Object* s) { d.setZoomStatus(optionState(s)); } },
        { "setRotateStatus:", [](D& d, Object* s) { d.setRotateStatus(optionState(s)); } },
        { "setSizeStatus:", [](D& d, Object* s) { d.setSizeStatus(optionState(s)); } },
        { "setPreviewState:", [](D& d, Object* s) { d.setPreviewState(optionState(s)); } },
        { "setTouchRingSize:", [](D& d, Object* s) { d.setTouchRingSize(optionState(s)); } },
        { "setQuietStatus:", [](D& d, Object* s) { d.setQuietStatus(optionState(s)); } },
    };
    return table;
}

bool LumivaneAppDelegate::hasSelector(std::string_view selector) const
{
    return actions().contains(selector);
}

bool LumivaneAppDelegate::invokeSelector(std::string_view selector, Object* argument)
{
    auto it = actions().find(selector);
    if (it == actions().end())
        return Object::invokeSelector(selector, argument);
    // The delegate stays alive while its action runs, as a sent message keeps it.
    auto keepAlive = weak_from_this().lock();
    it->second(*this, argument);
    return true;
}

bool LumivaneAppDelegate::setOutlet(std::string_view name, std::shared_ptr<Object> value)
{
    if (name == "window") {
        window = std::dynamic_pointer_cast<Window>(value);
        return window != nullptr;
    }
    if (name == "mainView") {
        mainView = std::dynamic_pointer_cast<View>(value);
        return mainView != nullptr;
    }
    if (name == "aboutView") {
        aboutView = std::dynamic_pointer_cast<View>(value);
        return aboutView != nullptr;
    }
    if (name == "switcher")
        return assignView(switcher, value);
    if (name == "navbar")
        return assignView(navbar, value);
    if (name == "infoButton")
        return assignView(infoButton, value);
    if (name == "albumButton")
        return assignView(albumButton, value);
    if (name == "burstText")
        return assignView(burstText, value);
    if (name == "levelerImage")
        return assignView(levelerImage, value);
    if (name == "snapButton")
        return assignView(snapButton, value);
    if (name == "progressView")
        return assignView(progressView, value);
    // The options bar and its toggle: any view is accepted, so that their own classes can
    // take the stand-ins' place without changing this file.
    if (name == "buttonBar")
        return assignView(buttonBar, value);
    if (name == "downArrow")
        return assignView(downArrow, value);
    return Object::setOutlet(name, std::move(value));
}

std::string LumivaneAppDelegate::localized(const std::string& key) const
{
    return Bundle::mainBundle().localizedString(key, "");
}

// Launch ---------------------------------------------------------------------------------

void LumivaneAppDelegate::awakeFromNib()
{
    // The camera preview, below everything else on the camera page, which owns it.
    const auto& registry = classLookupRegistry();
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
    savingIndicator->setTurnRedHandler([this] { setSavingIndicatorOnColor(Color::redColor()); });
    saveQueue->setSavingIndicator(savingIndicator.get());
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
    const auto& registry = classLookupRegistry();
    auto controller = std::dynamic_pointer_cast<CameraController>(registry.create("PLCameraController"));
    if (!controller)
        controller = std::dynamic_pointer_cast<CameraController>(registry.create("CameraController"));
    cc = controller;
    if (!cc) {
        log("no camera controller: running without a live picture");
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

    setShowLeveler(levelStatus != 0);
    if (snapButton)
        snapButton->setZoomEnabled(zoomStatus == 0);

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
    auto contents = NibLoader::load(aboutPageName, this);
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
    if (!switcher->replaceSubview(mainView.get(), aboutView, TransitionType::MoveIn, TransitionSubtype::FromRight,
            pageSwitchDuration))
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
    if (!switcher->replaceSubview(aboutView.get(), mainView, TransitionType::MoveIn, TransitionSubtype::FromLeft,
            pageSwitchDuration))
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
    saveQueue->initializePhotoProcessingThread();
}

void LumivaneAppDelegate::setSavingIndicatorOnColor(Color color)
{
    if (!progressView)
        return;
    progressView->setOnColor(color);
    progressView->setNeedsDisplay();
}

void LumivaneAppDelegate::waitTillFinishedSaving()
{
    saveQueue->waitTillFinishedSaving();
}

}
