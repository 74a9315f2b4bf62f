#pragma once

#include "app/core/LaunchConfiguration.h"
#include "capture/SnapButtonViewDelegate.h"
#include "info/GeoPosition.h"
#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"
#include "kit/nib/NibLoader.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Application.h"
#include "optionsbar/PreviewManager.h"
#include "optionsbar/ScrollerButtonDelegate.h"
#include "platform/CameraController.h"
#include "processing/OptionState.h"
#include "quickview/ThumbnailViewDelegate.h"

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
class HideTriangleView;
class MenuScrollView;
class ScrollerButton;
class SnapButtonView;
class ImageRenderer;
class SaveQueue;
class SavingIndicator;
class TransitionView;
class DeleteCancelView;
class SendImageView;
class ThumbnailManager;

// Registers the application's classes (the delegate and the views of the main interface
// file) in the registry, before the main interface file loads. Each delegate the registry
// makes is given `configuration` and looks up the camera classes by name in this same
// registry, which must outlive it.
void registerLumivaneClasses(kit::ClassRegistry&, LaunchConfiguration configuration = {});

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
                                  public ScrollerButtonDelegate,
                                  public SnapButtonViewDelegate,
                                  public ThumbnailViewDelegate {
public:
    static constexpr double navigationBarHeight = 53;
    static constexpr int initialMaxSaveQueue = 5;
    static constexpr kit::Seconds optionsBarShowDelay { 0.13 };
    static constexpr kit::Seconds infoPagePreloadDelay { 1.0 };
    static constexpr kit::Seconds processingThreadDelay { 1.0 };
    // How often a camera roll that cannot be written is checked again.
    static constexpr kit::Seconds cameraRollCheckInterval { 2.0 };
    static constexpr kit::Seconds pageSwitchDuration { 0.2 };
    static constexpr const char* photoAlbumIdentifier = "com.apple.mobileslideshow-Photos";
    static constexpr const char* shellPreferencesChangedNotification = "com.apple.language.changed";
    static constexpr const char* aboutPageName = "AboutPage";
    // Info dictionary keys of the build settings.
    static constexpr const char* websiteURLKey = "LumivaneWebsiteURL";
    static constexpr const char* usageReporterCodeKey = "LumivaneUsageReporterCode";

    // "3.0"; "2.2" on the older platform.
    static std::string versionString();

    // `classes` is where the camera classes are looked up by name; null for the shared
    // registry.
    explicit LumivaneAppDelegate(const LaunchConfiguration& = {}, const kit::ClassRegistry* classes = nullptr);
    ~LumivaneAppDelegate() override;

    std::string_view className() const override { return "LumivaneAppDelegate"; }
    // The selectors of interface files, bar button items, delayed messages and option
    // buttons, and the main interface file's outlets.
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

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
    // The info page's actions: the help in and out, the about alert, the start-shortcut
    // confirmation.
    void showHelp(kit::Object* sender);
    void closeHelpView(kit::Object* sender);
    void showAbout(kit::Object* sender);
    void confirmDoubleTap(kit::Object* sender);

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
    // The option setters with the option button's new state, taken unchecked. Nib and
    // button actions ("setColorStatus:" and so on) arrive by name with the button.
    void setColorStatus(int state) { options.colorStatus = ColorMode(state); }
    void setBurstStatus(int state) { options.burstStatus = state; }
    void setTimerStatus(int state) { options.timerStatus = TimerMode(state); }
    void setLevelStatus(int state);
    void setZoomStatus(int state);
    void setRotateStatus(int state) { options.rotateStatus = state; }
    void setSizeStatus(int state) { options.sizeStatus = ImageSize(state); }
    void setPreviewState(int state);
    void setTouchRingSize(int state);
    void setQuietStatus(int state) { options.soundStatus = state; }
    void setShowLeveler(bool show);
    bool optionsHidden() const;
    // The option buttons' tips, passed straight on to the options bar.
    bool getTipsShowState() override;
    void showOptionsLabel(const std::string& html) override;
    void hideOptionsLabel() override;
    void deviceOrientationChanged(const kit::Notification&);
    void setUIOrientation(int orientation) { orientationStatus = orientation; }
    // The option values in force, and the device orientation as last reported.
    const OptionState& getOptionState() const { return options; }
    int getOrientationStatus() const { return orientationStatus; }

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
    // A press has started shots that have not reached the save queue yet: a countdown, a
    // burst's remaining pictures, pictures asked of the camera and not yet delivered.
    // False without a camera, where none can come.
    bool hasShotsInProgress() const;
    CaptureSequencer& getSequencer() const { return *sequencer; }

    // The delete and e-mail tab (the thumbnails' delegate) and the home-button shortcut.
    void hideDelete() override;
    void showDelete() override;
    void moveDeleteToYCoordinate(float y) override;
    bool deleteButtonShowing() const { return deleteButtonShowing_; }
    // The tab's buttons: Email sends the selected shot's file, Delete removes the shot.
    void mailImage();
    void deleteLastPhotos();
    void setDoubleTap();
    bool confirmedTap() const { return confirmedDTap; }

    // Camera callbacks.
    void cameraControllerTookPicture(CameraController&, kit::ImageRef picture, kit::ImageRef preview,
        const std::vector<uint8_t>& jpegData, const nlohmann::json& imageProperties) override;
    void cameraControllerReadyStateChanged(CameraController&) override;
    void cameraControllerFailedToCapture(CameraController&) override;

    // The design's two properties: the window and the info page (null until loaded).
    kit::Window* getWindow() const { return window.get(); }
    kit::View* getAboutView() const { return aboutView.get(); }
    // What the shell drives and waits for: the options bar, the save queue, the camera roll.
    MenuScrollView* getButtonBar() const { return buttonBar; }
    SaveQueue* getSaveQueue() const { return saveQueue.get(); }
    CameraRoll& getCameraRoll() const { return *cameraRoll; }

    // Older platform: the audio service whose volume notifications are presses.
    std::shared_ptr<AudioService> avs;

    // Info page: the about alert, the shortcut confirmation and whether it was confirmed.
    std::shared_ptr<kit::ActionSheet> aboutPopup;
    std::shared_ptr<kit::ActionSheet> confirmTap;
    bool confirmedDTap { false };

private:
    // Tests reach the parts built in code that have no place in the view tree (the
    // thumbnails' manager, the e-mail host, the settings store) through this.
    friend struct LumivaneAppDelegateInternals;
    class CaptureHostAdapter;
    class PictureIntakeHostAdapter;
    // The state an option button reports for its setter; nothing for a sender that is not
    // an option button, whose action then changes nothing.
    static std::optional<int> optionState(kit::Object* sender);
    std::string localized(const std::string& key) const;
    void loadAboutViewIfNeeded();
    // The parts of the camera page built by other subsystems.
    void createThumbnailManager();
    void createSendImage();
    std::shared_ptr<DeleteCancelView> createDeleteButton();
    void createOptionsPages();
    void initializeGeoPositioning();
    void setSavingIndicatorOnColor(kit::Color);
    // The saving indicator shows why pictures cannot be saved, as the camera roll says now;
    // while the roll cannot be written it is checked again every cameraRollCheckInterval.
    void updateSavingWarning();
    void checkCameraRollLater();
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
    MenuScrollView* buttonBar { nullptr };
    HideTriangleView* downArrow { nullptr };
    ScrollerButton* quickViewButton { nullptr };
    GlowingCircleView* progressView { nullptr };
    kit::Label* burstText { nullptr };
    kit::ImageView* levelerImage { nullptr };
    kit::Button* cancelButton { nullptr };
    // The quick view: the delete tab (the camera page owns it), whether it shows, the
    // thumbnail manager and the mail composer's host.
    DeleteCancelView* delButton { nullptr };
    bool deleteButtonShowing_ { false };
    std::shared_ptr<ThumbnailManager> previewManager;
    // Hands the options bar's show and hide on to previewManager.
    PreviewManagerForwarder thumbnailsForOptionsBar;
    std::shared_ptr<SendImageView> sendImage;
    // The interface file "AboutPage" once loaded: its objects live as long as the page.
    std::unique_ptr<kit::NibContents> aboutPageContents;

    // Where classes are looked up by name: the camera controller and preview, the info page's.
    const kit::ClassRegistry& classes;
    kit::UserDefaults* settings { nullptr };
    // The option state, loaded from settings at launch and saved back (the settings code
    // owns it), and the device orientation, which is not saved.
    OptionState options;
    int orientationStatus { 0 };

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
