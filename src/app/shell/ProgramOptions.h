#pragma once

#include "kit/foundation/Result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where the pictures come from. The camera service consumes this; until it exists the
// shell only parses and validates it.
struct CameraChoice {
    enum class Kind { Automatic, Synthetic, Folder, V4L2, PipeWire };
    Kind kind { Kind::Automatic };
    // Folder: the directory; V4L2: the device path, empty for the first usable device;
    // PipeWire: the node's id or name, empty for the first camera.
    std::string path;
    friend bool operator==(const CameraChoice&, const CameraChoice&) = default;
};

// The program's command line, parsed and validated. Options left unset mean "the default"
// and are resolved by whoever consumes them.
struct ProgramOptions {
    enum class Action { Run, Help, Version, ListCameras };
    Action action { Action::Run };

    bool headless { false };
    std::optional<std::string> scriptPath; // "-" is standard input
    bool realtime { false };
    std::optional<std::string> settingsPath;
    std::optional<std::string> language;
    std::optional<std::string> logPath; // "-" is standard error
    std::optional<int> scale;
    // The device orientation at start (0…6). A computer's camera has no orientation sensor
    // and delivers its picture upright as the screen shows it, which is the handset held in
    // landscape left (3): its shots then need no turn in viewers. A handset whose sensor is
    // mounted sideways, held upright, is 1.
    int orientation { defaultOrientation };

    static constexpr int defaultOrientation = 3;

    // Consumed by the services the program configures: the camera source (camera), the
    // camera roll (mediaPath) and the location service (locationSpec, locationEnabled).
    CameraChoice camera;
    std::optional<std::string> mediaPath;
    // --location's "LAT,LON[,ACC]" as given: the location service's own parser
    // (parseLocationSpec) checks it when the program configures the service, so that the
    // rule lives in one place.
    std::optional<std::string> locationSpec;
    bool locationEnabled { true };

    static constexpr int maximumScale = 8;
};

// Parses the arguments after the program name. The error is one line, ready for standard
// error after the program's name.
kit::Result<ProgramOptions> parseProgramOptions(std::span<const std::string_view> arguments);
kit::Result<ProgramOptions> parseProgramOptions(int argc, char** argv);

// The --help text, documenting every option and the script commands.
std::string programHelpText(std::string_view programName);
// "lumivane 3.0"; the older platform's build is "lumivane2 2.2".
std::string programVersionText(bool oldPlatform);
