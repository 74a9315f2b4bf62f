// The process entry: parses the command line and hands the process to the shell.

#include "app/core/LumivaneAppDelegate.h"
#include "app/shell/ProgramOptions.h"
#include "app/shell/Shell.h"
#include "kit/foundation/Log.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/ui/Application.h"
#include "optionsbar/MenuScrollView.h"
#include "optionsbar/ScrollerButton.h"
#include "platform/CameraClasses.h"
#include "platform/CameraController.h"
#include "platform/CameraSourcePipeWire.h"
#include "platform/CameraSourceSpec.h"
#include "platform/CameraSourceV4L2.h"
#include "platform/LocationManager.h"
#include "platform/MailDelivery.h"
#include "platform/PlatformGeneration.h"
#include "platform/SystemServices.h"
#include "platform/VolumeButtons.h"
#include "processing/CameraRoll.h"
#include "processing/SaveQueue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

namespace {

#ifdef LUMIVANE_OLD_PLATFORM
constexpr bool oldPlatform = true;
constexpr const char* programName = "lumivane2";
#else
constexpr bool oldPlatform = false;
constexpr const char* programName = "lumivane";
#endif
// The desktop entry's name, which the installed entry, its icon and GeoClue use too.
constexpr const char* desktopEntryId = "io.github.lumivane.Lumivane";

lumivane::CameraSourceSpec cameraSpec(const CameraChoice& choice)
{
    using Kind = lumivane::CameraSourceSpec::Kind;
    switch (choice.kind) {
    case CameraChoice::Kind::Synthetic:
        return { Kind::Synthetic, choice.path };
    case CameraChoice::Kind::Folder:
        return { Kind::Folder, choice.path };
    case CameraChoice::Kind::V4L2:
        return { Kind::V4L2, choice.path };
    case CameraChoice::Kind::PipeWire:
        return { Kind::PipeWire, choice.path };
    case CameraChoice::Kind::Automatic:
        break;
    }
    return { Kind::Automatic, choice.path };
}

// Where the position comes from: nowhere with --no-location; the fixed position of
// --location (with or without a script); only the script's location lines when a script
// drives the program (headless without one, the demo script does); else the desktop's
// location service.
kit::Result<lumivane::LocationConfiguration> locationConfiguration(const ProgramOptions& options)
{
    lumivane::LocationConfiguration configuration;
    configuration.enabled = options.locationEnabled;
    configuration.scripted = options.scriptPath.has_value() || !Shell::wantsWindow(options);
    if (options.locationSpec) {
        auto location = lumivane::parseLocationSpec(*options.locationSpec);
        if (!location)
            return kit::makeError(location.error());
        configuration.fixedLocation = *location;
    }
    return configuration;
}

lumivane::LumivaneAppDelegate* applicationDelegate()
{
    return dynamic_cast<lumivane::LumivaneAppDelegate*>(kit::Application::sharedApplication().delegate());
}

// Presses the option's button on the options bar until it shows `state`, each press
// through the button's own action as a tap makes it, so the option changes as a user's
// would. The script has checked the name and the state's range.
void chooseOption(const std::string& name, int state)
{
    static const std::pair<std::string_view, std::string_view> actions[] = {
        { "color", "setColorStatus:" },
        { "burst", "setBurstStatus:" },
        { "timer", "setTimerStatus:" },
        { "level", "setLevelStatus:" },
        { "zoom", "setZoomStatus:" },
        { "rotate", "setRotateStatus:" },
        { "size", "setSizeStatus:" },
        { "preview", "setPreviewState:" },
        { "ring", "setTouchRingSize:" },
        { "quiet", "setQuietStatus:" },
    };
    auto* delegate = applicationDelegate();
    if (!delegate || !delegate->getButtonBar())
        return;
    for (auto& [optionName, action] : actions) {
        if (optionName != name)
            continue;
        auto* button = delegate->getButtonBar()->buttonForAction(action);
        if (!button || state < 0 || state >= button->numberOfStates()) {
            kit::log("script: the options bar has no state " + std::to_string(state) + " for the option " + name);
            return;
        }
        for (int presses = 0; presses < button->numberOfStates() && button->getCurrentState() != state; ++presses)
            button->setNextState();
        return;
    }
}

}

int main(int argc, char** argv)
{
    // The window's class (X11) and app id (Wayland) name the desktop entry, so that the desktop
    // matches the window to it. Set before any thread starts; a value the user set stays.
    ::setenv("SDL_VIDEO_X11_WMCLASS", desktopEntryId, 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", desktopEntryId, 0);
    auto options = parseProgramOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s: %s\n", programName, options.error().c_str());
        return 2;
    }
    switch (options->action) {
    case ProgramOptions::Action::Help:
        std::fputs(programHelpText(programName).c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Version:
        std::printf("%s\n", programVersionText(oldPlatform).c_str());
        return 0;
    case ProgramOptions::Action::ListCameras:
        std::fputs(lumivane::cameraListText(lumivane::listCameras()).c_str(), stdout);
        std::fputs(("\n" + lumivane::pipeWireCameraListText(lumivane::listPipeWireCameras())).c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Run:
        break;
    }
    auto location = locationConfiguration(*options);
    if (!location) {
        std::fprintf(stderr, "%s: %s\n", programName, location.error().c_str());
        return 2;
    }
    // Before the first line is logged (the camera chosen), so that it goes where --log says.
    Shell::startLog(*options, { programName, oldPlatform });

    lumivane::setPlatformGeneration(
        oldPlatform ? lumivane::PlatformGeneration::Older : lumivane::PlatformGeneration::Reference);
    lumivane::configureLocation(*location);
    // A camera that cannot be opened is reported by the controller; the program then runs
    // without a live picture.
    (void)lumivane::CameraController::configure(cameraSpec(options->camera));
    lumivane::registerCameraClasses(kit::ClassRegistry::shared());
    // One media folder for the camera roll and the album button: the user-dirs file's pictures
    // folder unless --media names another.
    const std::string mediaBasePath = options->mediaPath.value_or(lumivane::CameraRoll::defaultMediaBasePath());
    lumivane::LaunchConfiguration launch;
    launch.mediaBasePath = mediaBasePath;
    lumivane::registerLumivaneClasses(kit::ClassRegistry::shared(), std::move(launch));
    auto& system = lumivane::SystemServices::shared();
    lumivane::SystemServices::setHeadless(!Shell::wantsWindow(*options));
    lumivane::MailDelivery::setDesktopMailEnabled(Shell::wantsWindow(*options));
    system.setMediaBasePath(mediaBasePath);
    system.installApplicationHandlers(kit::Application::sharedApplication());
    Shell shell(options.releaseValue(), { programName, oldPlatform });
    // The volume keys move the audio service's volume, whose notification the application hears.
    Shell::Services services;
    services.volumeButton = [](bool up) { lumivane::VolumeButtons::press(up); };
    // A script's location lines come from the location service, as a provider's would.
    services.location = [](double latitude, double longitude, double accuracy) {
        lumivane::LocationManager::shared()->deliverFix(latitude, longitude, accuracy);
    };
    services.locationFail = [] { lumivane::LocationManager::shared()->deliverFailure(); };
    services.option = chooseOption;
    services.nextCamera = [] {
        if (auto camera = lumivane::CameraController::sharedInstance())
            camera->switchToNextCamera();
    };
    services.cameraLive = [] {
        auto camera = lumivane::CameraController::sharedInstance();
        return camera && camera->hasLivePicture();
    };
    services.cameraPresent = [] {
        auto camera = lumivane::CameraController::sharedInstance();
        return camera && camera->hasCamera();
    };
    // The delegate exists once the shell has loaded the main interface file, before any
    // script line runs.
    services.shotsPending = [] {
        auto* delegate = applicationDelegate();
        return delegate && delegate->hasShotsInProgress();
    };
    services.waitSaved = [] {
        if (auto* delegate = applicationDelegate(); delegate && delegate->getSaveQueue())
            delegate->getSaveQueue()->waitUntilIdle();
    };
    services.demoSummary = []() -> std::string {
        auto* delegate = applicationDelegate();
        if (!delegate || !delegate->getCameraRoll().isInitialized())
            return {};
        auto folder = std::filesystem::absolute(delegate->getCameraRoll().getImagePathForIndex(1)).parent_path();
        return "Pictures saved in " + folder.string();
    };
    shell.setServices(std::move(services));
    int status = shell.run();
    // The updates stop while the main run loop, to which a provider posts its fixes, and
    // the application delegate, the location service's delegate, are still there.
    lumivane::LocationManager::resetShared();
    // Likewise the camera's threads, which post its frames to that loop.
    lumivane::CameraController::stopSharedCamera();
    return status;
}
