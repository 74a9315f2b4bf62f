#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"
#include "kit/nib/NibLoader.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Application.h"
#include "capture/SnapButtonViewDelegate.h"
#include "info/GeoPosition.h"
#include "platform/CameraController.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class BarButtonItem;
class Button;
class ClassRegistry;
class ImageView;
class Label;
class NavigationBar;
class Timer;
class UserDefaults;
class View;
class Window;
struct Notification;
}

namespace lumivane {

class AudioService;
class CaptureSequencer;
class PictureIntake;
class CameraRoll;
class GlowingCircleView;
class SnapButtonView;
class ImageRenderer;
class SaveQueue;
class SavingIndicator;
class TransitionView;

// Registers the application's classes (the delegate, the transition view, and the
// stand-ins for views still to come) in the registry, before the main interface file loads.
void registerLumivaneClasses(kit::ClassRegistry&);

// The application delegate and main controller: created by loading the main interface
// file, it lives as long as the process and holds everything together. It starts every
// subsystem at launch, switches between the camera page and the info page, keeps the option
// state and its settings, follows the device orientation, and shuts down in order. Main
// thread only; the save queue's processing thread is the one other thread.
class LumivaneAppDelegate final : public kit::Object,
                                  public kit::NibAwakable,
                                  public kit::ApplicationDelegate,
                                  public kit::ActionSheetDelegate,
                                  public CameraControllerDelegate,
                                  public GeoPositionDelegate,
                                  public SnapButtonViewDelegate {
public:
    static constexpr double navigationBarHeight = 53;
    static constexpr int initialMaxSaveQueue = 5;
    static constexpr kit::Seconds optionsBarShowDelay { 0.13 };
    static constexpr kit::Seconds infoPagePreloadDelay { 1.0 };
    static constexpr kit::Seconds processingThreadDelay { 1.0 };
    static constexpr kit::Seconds pageSwitchDuration { 0.2 };
    static constexpr const char* photoAlbumIdentifier = "com.apple.mobileslideshow-Photos";
    static constexpr const char* shellPreferencesChangedNotification = "com.apple.language.changed";
    static constexpr const char* aboutPageName = "AboutPage";
    // Info dictionary keys of the build settings.
    static constexpr const char* websiteURLKey = "LumivaneWebsiteURL";
    static constexpr const char* usageReporterCodeKey = "LumivaneUsageReporterCode";

    // The camera roll's base folder for delegates made from now on; empty for the default
    // (the user's pictures folder + "/Lumivane"). The program sets it from --media.
    static void setMediaBasePathOption(std::string path);
    static std::string mediaBasePathOption();

    // Where the camera classes are looked up by name: the shared registry unless a test
    // names another (null returns to the shared one).
    static void setClassLookupRegistry(const kit::ClassRegistry*);
    static const kit::ClassRegistry& classLookupRegistry();

    // "3.0"; "2.2" on the older platform.
    static std::string versionString();

    LumivaneAppDelegate();
    ~LumivaneAppDelegate() override;

    std::string_view className() const override { return "LumivaneAppDelegate"; }
    bool invokeSelector(std::string_view selector, kit::Object* argument) override;
    bool setOutlet(std::string_view name, std::shared_ptr<kit::Object> value) override;

    // Launch and lifecycle.
    void awakeFromNib() override;
    void applicationDidFinishLaunching(kit::Application&) override;
    void applicationWillResignActive(kit::Application&) override;
    void applicationWillTerminate(kit::Application&) override;
    void applicationDidReceiveMemoryWarning(kit::Application&) override;
    void initializeCameraController();
    void initializeViews();
    void initializeNotifications();

    // Pages and the navigation bar.
    void gotoInfoPage(kit::Object* sender);
    void gotoCameraPage(kit::Object* sender);
    void gotoAlbumPage(kit::Object* sender);
    void gotoWebsite(kit::Object* sender);
    void exitToAlbum();
    // Loads the info page from "AboutPage" (which sets aboutView through its outlet).
    void loadAboutView();

    void actionSheetClickedButtonAtIndex(kit::ActionSheet&, int buttonIndex) override;
    void addText2Log(const std::string& text);

    // The location service's notices: a new fix goes to the info page's GPS labels, a
    // failure to the debug log.
    void updateAboutViewLabels() override;
    void newError(kit::Object* error) override;
    void newLocationUpdate(const std::string& text) override;

    // Settings and option state.
    void initializeSettings();
    void saveSettings();
    // The option setters with the option button's new state. Nib and button actions
    // ("setColorStatus:" and so on) arrive through invokeSelector with the button.
    void setColorStatus(int state) { colorStatus = state; }
    void setBurstStatus(int state) { burstStatus = state; }
    void setTimerStatus(int state) { timerStatus = state; }
    void setLevelStatus(int state);
    void setZoomStatus(int state);
    void setRotateStatus(int state) { rotateStatus = state; }
    void setSizeStatus(int state) { sizeStatus = state; }
    void setPreviewState(int state);
    void setTouchRingSize(int state);
    void setQuietStatus(int state) { soundStatus = state; }
    void setShowLeveler(bool show);
    bool optionsHidden() const;
    void deviceOrientationChanged(const kit::Notification&);
    void setUIOrientation(int orientation) { orientationStatus = orientation; }

    // The save queue and the processing thread.
    void initializePhotoProcessingThread();
    void waitTillFinishedSaving();

    // Capture: the shutter surface's delegate and the volume buttons, passed on to the
    // capture sequence.
    void hardwareSnap(const kit::Notification&);
    void performCapture() override;
    bool snapEnabled() override;
    void snap();
    void stopTimer() override;
    void updateZoom(float zoom, bool animate) override;
    bool takingPicture() const;
    CaptureSequencer& getSequencer() const { return *sequencer; }

    // The delete tab and the home-button shortcut.
    void hideDelete();
    void setDoubleTap();
    bool confirmedTap() const { return confirmedDTap; }

    // Camera callbacks.
    void cameraControllerTookPicture(CameraController&, kit::ImageRef picture, kit::ImageRef preview,
        const std::vector<uint8_t>& jpegData, const nlohmann::json& imageProperties) override;
    void cameraControllerReadyStateChanged(CameraController&) override;
    void cameraControllerFailedToCapture(CameraController&) override;

    // Read access for the parts built on the delegate, and for tests.
    kit::Window* getWindow() const { return window.get(); }
    TransitionView* getSwitcher() const { return switcher; }
    kit::View* getMainView() const { return mainView.get(); }
    kit::View* getAboutView() const { return aboutView.get(); }
    kit::NavigationBar* getNavbar() const { return navbar; }
    kit::BarButtonItem* getInfoButton() const { return infoButton; }
    kit::BarButtonItem* getAlbumButton() const { return albumButton; }
    kit::View* getCam() const { return cam; }
    CameraController* getCameraController() const { return cc.get(); }
    SnapButtonView* getSnapButton() const { return snapButton; }
    kit::View* getButtonBar() const { return buttonBar; }
    kit::View* getDownArrow() const { return downArrow; }
    GlowingCircleView* getProgressView() const { return progressView; }
    kit::Label* getBurstText() const { return burstText; }
    kit::ImageView* getLevelerImage() const { return levelerImage; }
    kit::Button* getCancelButton() const { return cancelButton; }
    SaveQueue* getSaveQueue() const { return saveQueue.get(); }
    CameraRoll& getCameraRoll() const { return *cameraRoll; }
    kit::UserDefaults* getSettings() const { return settings; }

    // Option state (values of the option tables).
    int colorStatus { 0 };
    int burstStatus { 0 };
    int timerStatus { 0 };
    int levelStatus { 0 };
    int zoomStatus { 0 };
    int rotateStatus { 0 };
    int sizeStatus { 0 };
    int previewState { 0 };
    int touchRingRadius { 0 };
    int soundStatus { 0 };
    int previewShow { 0 };
    int dockSide { 1 };
    int orientationStatus { 0 };

    // Older platform: the audio service whose volume notifications are presses.
    std::shared_ptr<AudioService> avs;

    // Info page: the about alert, the shortcut confirmation and whether it was confirmed.
    std::shared_ptr<kit::ActionSheet> aboutPopup;
    std::shared_ptr<kit::ActionSheet> confirmTap;
    bool confirmedDTap { false };

protected:
    bool hasSelector(std::string_view selector) const override;

private:
    class CaptureHostAdapter;
    class PictureIntakeHostAdapter;
    using Action = std::function<void(LumivaneAppDelegate&, kit::Object*)>;
    static const std::map<std::string, Action, std::less<>>& actions();
    // The state an option button reports for its setter.
    static int optionState(kit::Object* sender);
    std::string localized(const std::string& key) const;
    void loadAboutViewIfNeeded();
    // The parts of the camera page built by other subsystems.
    void createThumbnailManager();
    void createSendImage();
    std::shared_ptr<kit::View> createDeleteButton();
    void createOptionsPages();
    void initializeGeoPositioning();
    void setSavingIndicatorOnColor(kit::Color);
    int optionsBarPageNumber() const;
    void scheduleOptionsBarShow();
    void createCaptureParts();

    // Outlets and views. The window and the pages are retained: a page swapped out of the
    // switcher has no superview to keep it.
    std::shared_ptr<kit::Window> window;
    TransitionView* switcher { nullptr };
    std::shared_ptr<kit::View> mainView;
    std::shared_ptr<kit::View> aboutView;
    kit::NavigationBar* navbar { nullptr };
    kit::BarButtonItem* infoButton { nullptr };
    kit::BarButtonItem* albumButton { nullptr };
    kit::View* cam { nullptr };
    std::shared_ptr<CameraController> cc;
    SnapButtonView* snapButton { nullptr };
    kit::View* buttonBar { nullptr };
    kit::View* downArrow { nullptr };
    GlowingCircleView* progressView { nullptr };
    kit::Label* burstText { nullptr };
    kit::ImageView* levelerImage { nullptr };
    kit::Button* cancelButton { nullptr };
    kit::View* delButton { nullptr };
    // The interface file "AboutPage" once loaded: its objects live as long as the page.
    std::unique_ptr<kit::NibContents> aboutPageContents;

    kit::UserDefaults* settings { nullptr };

    // The camera roll, the processing thread's renderer, the save queue and its indicator,
    // destroyed in reverse: the indicator first, then the queue (stopping its thread).
    std::unique_ptr<CameraRoll> cameraRoll;
    std::unique_ptr<ImageRenderer> renderer;
    std::unique_ptr<SaveQueue> saveQueue;
    std::shared_ptr<SavingIndicator> savingIndicator;

    // The capture sequence and the picture intake, which reach the delegate through their
    // host interfaces; the intake renders quick-view pictures with a renderer of its own.
    std::unique_ptr<CaptureHostAdapter> captureHost;
    std::unique_ptr<PictureIntakeHostAdapter> intakeHost;
    std::shared_ptr<CaptureSequencer> sequencer;
    std::unique_ptr<ImageRenderer> previewRenderer;
    std::unique_ptr<PictureIntake> intake;

    // The location service this delegate was made the delegate of at launch; the
    // destructor takes itself out of it, as the service outlives the delegate.
    std::weak_ptr<GeoPosition> geoPosition;
};

}
