#include "app/shell/ProgramOptions.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>

namespace {

using kit::makeError;

bool parseInt(std::string_view text, int& value)
{
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Language codes name resource folders, so only letters, digits and separators are
// accepted: "en", "ja", "zh-Hans", "pt_BR".
bool isLanguageCode(std::string_view code)
{
    size_t i = 0;
    while (i < code.size() && std::isalpha(static_cast<unsigned char>(code[i])))
        ++i;
    if (i < 2 || i > 3)
        return false;
    while (i < code.size()) {
        if (code[i] != '-' && code[i] != '_')
            return false;
        size_t start = ++i;
        while (i < code.size() && std::isalnum(static_cast<unsigned char>(code[i])))
            ++i;
        if (i == start || i - start > 8)
            return false;
    }
    return true;
}

kit::Result<CameraChoice> parseCamera(std::string_view text)
{
    CameraChoice choice;
    if (text == "synthetic") {
        choice.kind = CameraChoice::Kind::Synthetic;
        return choice;
    }
    if (text == "v4l2") {
        choice.kind = CameraChoice::Kind::V4L2;
        return choice;
    }
    if (text == "pipewire") {
        choice.kind = CameraChoice::Kind::PipeWire;
        return choice;
    }
    if (text.starts_with("pipewire:") && text.size() > 9) {
        choice.kind = CameraChoice::Kind::PipeWire;
        choice.path = std::string(text.substr(9));
        return choice;
    }
    if (text.starts_with("folder:") && text.size() > 7) {
        choice.kind = CameraChoice::Kind::Folder;
        choice.path = std::string(text.substr(7));
        return choice;
    }
    if (text.starts_with("v4l2:") && text.size() > 5) {
        choice.kind = CameraChoice::Kind::V4L2;
        choice.path = std::string(text.substr(5));
        return choice;
    }
    return makeError("--camera: expected synthetic, folder:DIR, v4l2, v4l2:DEVICE, pipewire or pipewire:NODE, not '"
        + std::string(text) + "'");
}

using Handler = std::function<kit::Result<void>(ProgramOptions&, std::string_view value)>;

struct OptionSpec {
    bool takesValue;
    Handler handle;
};

kit::Result<void> ok()
{
    return {};
}

const std::map<std::string_view, OptionSpec>& optionTable()
{
    using O = ProgramOptions;
    static const std::map<std::string_view, OptionSpec> table {
        { "--headless",
            { false,
                [](O& o, auto) {
                    o.headless = true;
                    return ok();
                } } },
        { "--script",
            { true,
                [](O& o, auto v) {
                    o.scriptPath = std::string(v);
                    return ok();
                } } },
        { "--realtime",
            { false,
                [](O& o, auto) {
                    o.realtime = true;
                    return ok();
                } } },
        { "--camera",
            { true,
                [](O& o, auto v) -> kit::Result<void> {
                    auto camera = parseCamera(v);
                    if (!camera)
                        return makeError(camera.error());
                    o.camera = *camera;
                    return ok();
                } } },
        { "--list-cameras",
            { false,
                [](O& o, auto) {
                    o.action = O::Action::ListCameras;
                    return ok();
                } } },
        { "--media",
            { true,
                [](O& o, auto v) {
                    o.mediaPath = std::string(v);
                    return ok();
                } } },
        { "--settings",
            { true,
                [](O& o, auto v) {
                    o.settingsPath = std::string(v);
                    return ok();
                } } },
        { "--location",
            { true,
                [](O& o, auto v) {
                    o.locationSpec = std::string(v);
                    return ok();
                } } },
        { "--no-location",
            { false,
                [](O& o, auto) {
                    o.locationEnabled = false;
                    return ok();
                } } },
        { "--language",
            { true,
                [](O& o, auto v) -> kit::Result<void> {
                    if (!isLanguageCode(v))
                        return makeError(
                            "--language: not a language code: '" + std::string(v) + "' (e.g. en, ja, zh-Hans)");
                    o.language = std::string(v);
                    return ok();
                } } },
        { "--log",
            { true,
                [](O& o, auto v) {
                    o.logPath = std::string(v);
                    return ok();
                } } },
        { "--scale",
            { true,
                [](O& o, auto v) -> kit::Result<void> {
                    int scale = 0;
                    if (!parseInt(v, scale) || scale < 1 || scale > O::maximumScale)
                        return makeError("--scale: expected a whole number from 1 to " + std::to_string(O::maximumScale)
                            + ", not '" + std::string(v) + "'");
                    o.scale = scale;
                    return ok();
                } } },
        { "--orientation",
            { true,
                [](O& o, auto v) -> kit::Result<void> {
                    int orientation = 0;
                    if (!parseInt(v, orientation) || orientation < 0 || orientation > 6)
                        return makeError(
                            "--orientation: expected a whole number from 0 to 6, not '" + std::string(v) + "'");
                    o.orientation = orientation;
                    return ok();
                } } },
        { "--help",
            { false,
                [](O& o, auto) {
                    o.action = O::Action::Help;
                    return ok();
                } } },
        { "--version",
            { false,
                [](O& o, auto) {
                    o.action = O::Action::Version;
                    return ok();
                } } },
    };
    return table;
}

}

kit::Result<ProgramOptions> parseProgramOptions(std::span<const std::string_view> arguments)
{
    ProgramOptions options;
    std::optional<ProgramOptions::Action> requested;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "-h")
            argument = "--help";
        std::string_view name = argument;
        std::optional<std::string_view> inlineValue;
        if (argument.starts_with("--")) {
            if (size_t equals = argument.find('='); equals != std::string_view::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        }
        auto spec = optionTable().find(name);
        if (spec == optionTable().end()) {
            if (!argument.starts_with("-") || argument == "-")
                return makeError("unexpected argument '" + std::string(argument) + "' (try --help)");
            return makeError("unknown option '" + std::string(name) + "' (try --help)");
        }
        std::string_view value;
        if (spec->second.takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else {
                if (i + 1 >= arguments.size())
                    return makeError(std::string(name) + " needs a value (try --help)");
                value = arguments[++i];
            }
            if (value.empty())
                return makeError(std::string(name) + " needs a value (try --help)");
        } else if (inlineValue) {
            return makeError(std::string(name) + " takes no value");
        }
        auto before = options.action;
        if (auto handled = spec->second.handle(options, value); !handled)
            return makeError(handled.error());
        // --help and --version win over everything else; --list-cameras over running.
        if (options.action != before) {
            if (!requested || *requested == ProgramOptions::Action::ListCameras)
                requested = options.action;
        }
    }
    options.action = requested.value_or(ProgramOptions::Action::Run);
    if (options.locationSpec && !options.locationEnabled)
        return makeError("--location and --no-location contradict each other");
    return options;
}

kit::Result<ProgramOptions> parseProgramOptions(int argc, char** argv)
{
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return parseProgramOptions(arguments);
}

std::string programVersionText(bool oldPlatform)
{
    return oldPlatform ? "lumivane2 2.2" : "lumivane 3.0";
}

std::string programHelpText(std::string_view programName)
{
    std::string name(programName);
    return "Usage: " + name
        + " [OPTION]...\n"
          "A full-screen camera. Shows a window where a display exists; otherwise runs\n"
          "headless (a short demo that writes a screenshot, unless --script is given).\n"
          "\n"
          "Options:\n"
          "  --headless              no window, even where a display exists\n"
          "  --script FILE           drive the program by the script in FILE ('-' = standard\n"
          "                          input); the program quits at the script's end\n"
          "  --realtime              run a headless script on the real clock (default: waits\n"
          "                          advance virtual time at once)\n"
          "  --camera SRC            synthetic, folder:DIR, v4l2 (first usable device),\n"
          "                          v4l2:/dev/videoN, pipewire (its first camera) or\n"
          "                          pipewire:NODE (id or name); default: PipeWire's camera,\n"
          "                          else a usable webcam, else synthetic\n"
          "  --list-cameras          list the video devices, then exit (PipeWire's cameras too)\n"
          "  --media DIR             the camera roll's base folder (default: the pictures\n"
          "                          folder + /Lumivane)\n"
          "  --settings DIR          the folder of the settings files (default:\n"
          "                          $XDG_CONFIG_HOME/lumivane)\n"
          "  --location LAT,LON[,ACC]  a fixed position in degrees (ACC in metres, default 10)\n"
          "  --no-location           location services off\n"
          "  --language CODE         the language of texts and help (en, ja, zh-Hans, ...)\n"
          "  --log FILE              the debug log's file ('-' = standard error; default under\n"
          "                          $XDG_STATE_HOME/lumivane/)\n"
          "  --scale N               window scale factor, 1 to "
        + std::to_string(ProgramOptions::maximumScale)
        + " (default: the largest that\n"
          "                          fits the screen)\n"
          "  --orientation N         the device orientation at start, 0-6 (default 3,\n"
          "                          landscape left: the camera's picture is upright)\n"
          "  -h, --help              show this help, then exit\n"
          "  --version               show the version, then exit\n"
          "\n"
          "In the window: the left mouse button is one finger; Shift or Ctrl + left drag adds\n"
          "a second finger mirrored about the press point (to pinch). + and - (or the volume\n"
          "keys) are the volume buttons, 0-6 set the device orientation, m sends a memory\n"
          "warning, c switches to the next camera, F11 turns full screen on and off. The\n"
          "window can be resized: the page keeps its 2:3 shape, letter-boxed on black.\n"
          "\n"
          "Script commands (one a line, # comments; points on the 320x480 window, seconds):\n"
          "  wait T | wait-saved | touch down|move|up ID X Y | tap X Y | hold X Y T\n"
          "  drag X1 Y1 X2 Y2 T | pinch CX CY D1 D2 T | volume up|down | orientation N\n"
          "  memory-warning | resign-active | location LAT LON ACC | location-fail\n"
          "  camera next | wait-camera | wait-camera-lost\n"
          "  option NAME STATE (color 0-6, burst 0-1, timer 0-3, level 0-1, zoom 0-1,\n"
          "    rotate 0-1, size 0-2, preview 0-2, ring 0-2, quiet 0-1)\n"
          "  screenshot FILE.png | dump FILE.json | quit\n"
          "\n"
          "Exit status: 0 after an orderly end, 1 for a script or start-up error, 2 for bad\n"
          "options.\n";
}
