// The process entry: parses the command line and hands the process to the shell.

#include "app/core/LumivaneAppDelegate.h"
#include "app/shell/ProgramOptions.h"
#include "app/shell/Shell.h"
#include "app/shell/VideoDevices.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/ui/Application.h"
#include "platform/CameraClasses.h"
#include "platform/CameraController.h"
#include "platform/CameraSourceSpec.h"
#include "platform/PlatformGeneration.h"
#include "platform/SystemServices.h"
#include "platform/VolumeButtons.h"

#include <cstdio>
#include <utility>

namespace {

#ifdef LUMIVANE_OLD_PLATFORM
constexpr bool oldPlatform = true;
constexpr const char* programName = "lumivane2";
#else
constexpr bool oldPlatform = false;
constexpr const char* programName = "lumivane";
#endif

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
    case CameraChoice::Kind::Automatic:
        break;
    }
    return { Kind::Automatic, choice.path };
}

}

int main(int argc, char** argv)
{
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
        std::fputs(videoDeviceListText(listVideoDevices()).c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Run:
        break;
    }

    lumivane::setPlatformGeneration(oldPlatform ? lumivane::PlatformGeneration::Older : lumivane::PlatformGeneration::Reference);
    // A camera that cannot be opened is reported by the controller; the program then runs
    // without a live picture.
    (void)lumivane::CameraController::configure(cameraSpec(options->camera));
    lumivane::registerCameraClasses(kit::ClassRegistry::shared());
    lumivane::registerLumivaneClasses(kit::ClassRegistry::shared());
    lumivane::LumivaneAppDelegate::setMediaBasePathOption(options->mediaPath.value_or(""));
    auto& system = lumivane::SystemServices::shared();
    lumivane::SystemServices::setHeadless(!Shell::wantsWindow(*options));
    if (options->mediaPath)
        system.setMediaBasePath(*options->mediaPath);
    system.installApplicationHandlers(kit::Application::sharedApplication());
    Shell shell(options.releaseValue(), { programName, oldPlatform });
    // The volume keys move the audio service's volume, whose notification the application hears.
    Shell::Services services;
    services.volumeButton = [](bool up) { lumivane::VolumeButtons::press(up); };
    shell.setServices(std::move(services));
    return shell.run();
}
