#pragma once

#include <string>

namespace lumivane {

// What the process tells the application before the main interface file makes the
// application delegate: the program's main fills it from its command line and hands it to
// registerLumivaneClasses, whose factory gives it to every delegate it makes. The delegate
// is made by the interface-file loader, so this is how the values reach its constructor
// without a process-wide variable.
//
// Two settings of the process stay where they already are, set once by the shell before the
// load: the settings folder is the kit's standard user-defaults store
// (UserDefaults::setStorageDirectory), which the application uses as its one settings
// store and which other readers of the store share; and the platform generation
// (setPlatformGeneration), a build-wide constant that the platform, the capture and the
// processing code all read.
struct LaunchConfiguration {
    // The camera roll's base folder (--media); empty for the default, the user's pictures
    // folder + "/Lumivane".
    std::string mediaBasePath;
};

}
