#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Time.h"
#include "kit/graphics/Geometry.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// A parsed script: the program's automation language, one command a line.
//
//   wait T                      wait-saved
//   touch down|move|up ID X Y   tap X Y        hold X Y T
//   drag X1 Y1 X2 Y2 T          pinch CX CY D1 D2 T
//   volume up|down              orientation N  memory-warning   resign-active
//   location LAT LON ACC        location-fail
//   option NAME STATE
//   screenshot FILE             dump FILE      quit
//
// Lexical rules: arguments are separated by spaces or tabs; a `#` at the start of a line or
// after white space starts a comment that runs to the end of the line (so `shot#2.png` is a
// file name, `shot #2` is `shot` and a comment); blank lines are skipped; CR LF line ends are
// accepted. Numbers are decimal (`0.25`, `-3`, `1e-2`); coordinates are window points
// (origin top left) and times seconds. FILE is the rest of the line after the command, with
// surrounding white space removed, so it may contain spaces; it is used as written.
//
// Ranges: times 0…1,000,000 s; coordinates and pinch distances −10,000…10,000 points (pinch
// distances not negative); touch ids whole numbers 0…1,000,000; orientation a whole number
// 0…6; latitude −90…90, longitude −180…180, accuracy ≥ 0; an option's state a whole number
// from 0 to its last state (scriptOptions below).
//
// The whole script is checked before anything runs, including which fingers are down:
// `touch down` of a finger that is already down and `touch move`/`touch up` of one that is
// not are errors at their line. A script with an error does not start; parseScript reports
// the first bad line as "script:LINE: message".
enum class ScriptCommandKind {
    Wait,
    WaitSaved,
    TouchDown,
    TouchMove,
    TouchUp,
    Tap,
    Hold,
    Drag,
    Pinch,
    VolumeUp,
    VolumeDown,
    Orientation,
    MemoryWarning,
    ResignActive,
    Location,
    LocationFail,
    Option,
    CameraNext,
    WaitCamera,
    WaitCameraLost,
    Screenshot,
    Dump,
    Quit,
};

struct ScriptCommand {
    ScriptCommandKind kind { ScriptCommandKind::Quit };
    int line { 0 }; // 1-based line in the script text
    int touchId { 0 }; // touch down/move/up
    Point point; // touch, tap, hold; drag's start; pinch's centre
    Point endPoint; // drag's end
    double startDistance { 0 }; // pinch D1
    double endDistance { 0 }; // pinch D2
    Seconds duration { 0 }; // wait, hold, drag, pinch
    int orientation { 0 };
    double latitude { 0 }, longitude { 0 }, accuracy { 0 };
    std::string option; // option's NAME
    int optionState { 0 }; // option's STATE
    std::string file; // screenshot, dump
};

struct Script {
    std::vector<ScriptCommand> commands;
};

// The options a script can set, as on the options bar: the name, the number of states, and
// what the states are (for messages and the help).
struct ScriptOption {
    std::string_view name;
    int states;
    std::string_view meaning;
};
std::span<const ScriptOption> scriptOptions();

// Parses and checks a whole script (see above). The error message is "script:LINE: …".
Result<Script> parseScript(std::string_view text);

// The command word of a kind, for messages ("touch down", "memory-warning").
std::string_view scriptCommandName(ScriptCommandKind);

}
