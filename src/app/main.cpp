// The process entry: parses the command line and hands the process to the shell.

#include "app/SampleAppDelegate.h"
#include "app/shell/ProgramOptions.h"
#include "app/shell/Shell.h"
#include "app/shell/VideoDevices.h"
#include "kit/nib/ClassRegistry.h"

#include <cstdio>

namespace {

#ifdef LUMIVANE_OLD_PLATFORM
constexpr bool oldPlatform = true;
constexpr const char* programName = "lumivane2";
#else
constexpr bool oldPlatform = false;
constexpr const char* programName = "lumivane";
#endif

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

    SampleAppDelegate::registerClass(kit::ClassRegistry::shared());
    Shell shell(options.releaseValue(), { programName, oldPlatform });
    return shell.run();
}
