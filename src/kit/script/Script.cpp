#include "kit/script/Script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace kit {

namespace {

constexpr double maxTime = 1'000'000;
constexpr double maxCoordinate = 10'000;
constexpr int maxTouchId = 1'000'000;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Drops a comment: `#` at the start of the line or after white space.
std::string_view stripComment(std::string_view line)
{
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || isBlank(line[i - 1])))
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string_view> splitWords(std::string_view s)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        size_t start = i;
        while (i < s.size() && !isBlank(s[i]))
            ++i;
        if (i > start)
            words.push_back(s.substr(start, i - start));
    }
    return words;
}

std::string formatNumber(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// What one numeric argument is: its name in the usage line, its range, whether it must be
// a whole number.
struct ArgumentSpec {
    const char* name;
    double min;
    double max;
    bool whole;
    const char* unit;
};

constexpr ArgumentSpec coordinate(const char* name)
{
    return { name, -maxCoordinate, maxCoordinate, false, " points" };
}
constexpr ArgumentSpec distanceArg(const char* name)
{
    return { name, 0, maxCoordinate, false, " points" };
}
constexpr ArgumentSpec timeArg { "T", 0, maxTime, false, " seconds" };
constexpr ArgumentSpec touchIdArg { "ID", 0, maxTouchId, true, "" };
constexpr ArgumentSpec orientationArg { "N", 0, 6, true, "" };
constexpr ArgumentSpec latitudeArg { "LAT", -90, 90, false, " degrees" };
constexpr ArgumentSpec longitudeArg { "LON", -180, 180, false, " degrees" };
// Any finite accuracy: a negative one marks an invalid fix, as the platform reports one.
constexpr ArgumentSpec accuracyArg { "ACC", std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max(),
    false, " metres" };

class LineParser {
public:
    LineParser(int line, std::string_view command)
        : line_(line)
        , command_(command)
    {
    }

    Error error(const std::string& message) const
    {
        return makeError("script:" + std::to_string(line_) + ": " + message);
    }

    // Parses `words` against `specs`, filling `values`. Returns an error message or nothing.
    std::optional<Error> numbers(const std::vector<std::string_view>& words, std::initializer_list<ArgumentSpec> specs,
        std::vector<double>& values) const
    {
        if (words.size() != specs.size()) {
            std::string usage;
            for (auto& spec : specs)
                usage += std::string(" ") + spec.name;
            std::string expected = specs.size() == 0 ? std::string("no arguments")
                                                     : std::to_string(specs.size())
                    + (specs.size() == 1 ? " argument (" : " arguments (") + usage.substr(1) + ")";
            return error(command_ + ": expected " + expected + ", got " + std::to_string(words.size()));
        }
        size_t i = 0;
        for (auto& spec : specs) {
            std::string_view word = words[i++];
            double value = 0;
            auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
            if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
                return error(command_ + ": " + spec.name + " is not a number: '" + std::string(word) + "'");
            if (spec.whole && value != std::floor(value))
                return error(command_ + ": " + spec.name + " must be a whole number, got " + std::string(word));
            if (value < spec.min || value > spec.max) {
                return error(command_ + ": " + spec.name + " must be from " + formatNumber(spec.min) + " to "
                    + formatNumber(spec.max) + spec.unit + ", got " + std::string(word));
            }
            values.push_back(value);
        }
        return std::nullopt;
    }

private:
    int line_;
    std::string command_;
};

struct Keyword {
    std::string_view word;
    ScriptCommandKind kind;
};

constexpr Keyword keywords[] = {
    { "wait", ScriptCommandKind::Wait },
    { "wait-saved", ScriptCommandKind::WaitSaved },
    { "touch down", ScriptCommandKind::TouchDown },
    { "touch move", ScriptCommandKind::TouchMove },
    { "touch up", ScriptCommandKind::TouchUp },
    { "tap", ScriptCommandKind::Tap },
    { "hold", ScriptCommandKind::Hold },
    { "drag", ScriptCommandKind::Drag },
    { "pinch", ScriptCommandKind::Pinch },
    { "volume up", ScriptCommandKind::VolumeUp },
    { "volume down", ScriptCommandKind::VolumeDown },
    { "orientation", ScriptCommandKind::Orientation },
    { "memory-warning", ScriptCommandKind::MemoryWarning },
    { "resign-active", ScriptCommandKind::ResignActive },
    { "location", ScriptCommandKind::Location },
    { "location-fail", ScriptCommandKind::LocationFail },
    { "option", ScriptCommandKind::Option },
    { "camera next", ScriptCommandKind::CameraNext },
    { "wait-camera", ScriptCommandKind::WaitCamera },
    { "wait-camera-lost", ScriptCommandKind::WaitCameraLost },
    { "screenshot", ScriptCommandKind::Screenshot },
    { "dump", ScriptCommandKind::Dump },
    { "quit", ScriptCommandKind::Quit },
};

constexpr ScriptOption options[] = {
    { "color", 7, "0 full colour, 1 grayscale, 2 sepia, 3 negative, 4 red, 5 green, 6 blue" },
    { "burst", 2, "0 off, 1 three pictures a press" },
    { "timer", 4, "0 off, 1 two seconds, 2 five, 3 ten" },
    { "level", 2, "0 off, 1 level aid shown" },
    { "zoom", 2, "0 two-finger zoom on, 1 off" },
    { "rotate", 2, "0 auto-rotation on, 1 off" },
    { "size", 3, "0 large, 1 medium, 2 small" },
    { "preview", 3, "0 quick view off, 1 docked left, 2 docked right" },
    { "ring", 3, "0 small touch ring, 1 medium, 2 large" },
    { "quiet", 2, "0 shutter sound, 1 quiet" },
};

std::optional<ScriptCommandKind> lookUp(std::string_view word)
{
    for (auto& keyword : keywords) {
        if (keyword.word == word)
            return keyword.kind;
    }
    return std::nullopt;
}

// Parses one non-blank, comment-free line.
Result<ScriptCommand> parseLine(int lineNumber, std::string_view text)
{
    std::vector<std::string_view> words = splitWords(text);
    std::string_view verb = words.front();
    std::vector<std::string_view> arguments(words.begin() + 1, words.end());

    ScriptCommand command;
    command.line = lineNumber;

    // Two-word commands: the second word chooses the variant.
    std::string name(verb);
    if (verb == "touch" || verb == "volume" || verb == "camera") {
        const char* choices = verb == "touch" ? "down, move or up" : verb == "volume" ? "up or down" : "next";
        if (arguments.empty())
            return LineParser(lineNumber, verb).error(name + ": expected " + choices);
        name += " ";
        name += arguments.front();
        if (!lookUp(name))
            return LineParser(lineNumber, verb)
                .error(std::string(verb) + ": expected " + choices + ", got '" + std::string(arguments.front()) + "'");
        arguments.erase(arguments.begin());
    }
    auto kind = lookUp(name);
    if (!kind)
        return LineParser(lineNumber, verb).error("unknown command '" + name + "'");
    command.kind = *kind;

    LineParser parser(lineNumber, name);
    std::vector<double> v;
    std::optional<Error> failure;
    switch (command.kind) {
    case ScriptCommandKind::Wait:
        failure = parser.numbers(arguments, { timeArg }, v);
        if (!failure)
            command.duration = Seconds(v[0]);
        break;
    case ScriptCommandKind::TouchDown:
    case ScriptCommandKind::TouchMove:
    case ScriptCommandKind::TouchUp:
        failure = parser.numbers(arguments, { touchIdArg, coordinate("X"), coordinate("Y") }, v);
        if (!failure) {
            command.touchId = static_cast<int>(v[0]);
            command.point = { v[1], v[2] };
        }
        break;
    case ScriptCommandKind::Tap:
        failure = parser.numbers(arguments, { coordinate("X"), coordinate("Y") }, v);
        if (!failure)
            command.point = { v[0], v[1] };
        break;
    case ScriptCommandKind::Hold:
        failure = parser.numbers(arguments, { coordinate("X"), coordinate("Y"), timeArg }, v);
        if (!failure) {
            command.point = { v[0], v[1] };
            command.duration = Seconds(v[2]);
        }
        break;
    case ScriptCommandKind::Drag:
        failure = parser.numbers(
            arguments, { coordinate("X1"), coordinate("Y1"), coordinate("X2"), coordinate("Y2"), timeArg }, v);
        if (!failure) {
            command.point = { v[0], v[1] };
            command.endPoint = { v[2], v[3] };
            command.duration = Seconds(v[4]);
        }
        break;
    case ScriptCommandKind::Pinch:
        failure = parser.numbers(
            arguments, { coordinate("CX"), coordinate("CY"), distanceArg("D1"), distanceArg("D2"), timeArg }, v);
        if (!failure) {
            command.point = { v[0], v[1] };
            command.startDistance = v[2];
            command.endDistance = v[3];
            command.duration = Seconds(v[4]);
        }
        break;
    case ScriptCommandKind::Orientation:
        failure = parser.numbers(arguments, { orientationArg }, v);
        if (!failure)
            command.orientation = static_cast<int>(v[0]);
        break;
    case ScriptCommandKind::Location:
        failure = parser.numbers(arguments, { latitudeArg, longitudeArg, accuracyArg }, v);
        if (!failure) {
            command.latitude = v[0];
            command.longitude = v[1];
            command.accuracy = v[2];
        }
        break;
    case ScriptCommandKind::Option: {
        if (arguments.size() != 2)
            return parser.error("option: expected 2 arguments (NAME STATE), got " + std::to_string(arguments.size()));
        const ScriptOption* option = nullptr;
        std::string names;
        for (auto& candidate : options) {
            if (candidate.name == arguments[0])
                option = &candidate;
            names += names.empty() ? "" : ", ";
            names += candidate.name;
        }
        if (!option)
            return parser.error(
                "option: unknown option '" + std::string(arguments[0]) + "' (expected one of " + names + ")");
        const ArgumentSpec stateArg { "STATE", 0, double(option->states - 1), true, "" };
        failure = parser.numbers({ arguments[1] }, { stateArg }, v);
        if (!failure) {
            command.option = std::string(option->name);
            command.optionState = static_cast<int>(v[0]);
        }
        break;
    }
    case ScriptCommandKind::Screenshot:
    case ScriptCommandKind::Dump: {
        // The file name is the rest of the line, spaces and all.
        std::string_view rest = trim(text);
        rest.remove_prefix(verb.size());
        rest = trim(rest);
        if (rest.empty())
            return parser.error(name + ": expected a file name");
        command.file = std::string(rest);
        break;
    }
    case ScriptCommandKind::WaitSaved:
    case ScriptCommandKind::VolumeUp:
    case ScriptCommandKind::VolumeDown:
    case ScriptCommandKind::MemoryWarning:
    case ScriptCommandKind::ResignActive:
    case ScriptCommandKind::LocationFail:
    case ScriptCommandKind::CameraNext:
    case ScriptCommandKind::WaitCamera:
    case ScriptCommandKind::WaitCameraLost:
    case ScriptCommandKind::Quit:
        failure = parser.numbers(arguments, {}, v);
        break;
    }
    if (failure)
        return *failure;
    return command;
}

}

std::span<const ScriptOption> scriptOptions()
{
    return options;
}

std::string_view scriptCommandName(ScriptCommandKind kind)
{
    for (auto& keyword : keywords) {
        if (keyword.kind == kind)
            return keyword.word;
    }
    return "?";
}

Result<Script> parseScript(std::string_view text)
{
    Script script;
    std::set<int> fingersDown;
    int lineNumber = 0;
    size_t position = 0;
    // Editors on some systems start UTF-8 files with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        position = 3;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim(stripComment(line));
        if (line.empty())
            continue;

        auto command = parseLine(lineNumber, line);
        if (!command)
            return makeError(command.error());

        // Which script fingers are down is known from the script alone (gestures use fingers
        // of their own and lift them before they end).
        int id = command->touchId;
        auto fingerError = [&](const char* what) {
            return makeError("script:" + std::to_string(lineNumber) + ": "
                + std::string(scriptCommandName(command->kind)) + ": finger " + std::to_string(id) + " " + what);
        };
        if (command->kind == ScriptCommandKind::TouchDown && !fingersDown.insert(id).second)
            return fingerError("is already down");
        if ((command->kind == ScriptCommandKind::TouchMove || command->kind == ScriptCommandKind::TouchUp)
            && !fingersDown.contains(id))
            return fingerError("is not down");
        if (command->kind == ScriptCommandKind::TouchUp)
            fingersDown.erase(id);

        script.commands.push_back(command.releaseValue());
    }
    return script;
}

}
