#pragma once

// Support for the whole-program tests of taking pictures: a camera session is a private
// folder with the settings, the camera roll and the log of the program runs made in it; a
// run plays a script headless on the synthetic camera. The written files are read back as
// a user's tools would read them (exiftool, djpeg) and decoded with the kit.

#include "kit/graphics/Image.h"
#include "kit/imageio/JpegDecoder.h"
#include "kit/presenters/ProgramProcess.h"
#include "support/DumpedTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test_support::findClass;
using test_support::findOutlet;
using testing_support::ChildProcess;
using testing_support::readWholeFile;
using testing_support::TemporaryFolder;
using testing_support::writeWholeFile;

enum class Build { Reference, Older };

inline fs::path programFor(Build build)
{
    return testing_support::programPath(build == Build::Older ? "lumivane2" : "lumivane");
}

// A command's standard output and error together, and its exit status.
struct CommandOutput {
    int status { -1 };
    std::string text;
};

inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

inline CommandOutput runCommand(const std::string& command)
{
    CommandOutput output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.text.append(buffer, got);
    int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// djpeg in strict mode decodes the whole file: exit 0 and nothing on standard error means
// the file is a complete, clean JPEG. Returns the complaint, empty when the file is whole.
inline std::string jpegComplaint(const fs::path& file)
{
    auto result = runCommand("djpeg -strict -outfile /dev/null " + shellQuoted(file.string()) + " 2>&1");
    if (result.status == 0 && result.text.empty())
        return {};
    return "djpeg exit " + std::to_string(result.status) + ": " + result.text;
}

// exiftool's validation of a JPEG: empty when it says OK without any warning.
inline std::string exifComplaint(const fs::path& file)
{
    auto result = runCommand("exiftool -validate -warning -a -n " + shellQuoted(file.string()) + " 2>&1");
    std::string complaint;
    bool validated = false;
    std::istringstream lines(result.text);
    for (std::string line; std::getline(lines, line);) {
        // -n gives the counts of errors, warnings and minor warnings; without it, "OK".
        if (line.starts_with("Validate") && (line.ends_with(": OK") || line.ends_with(": 0 0 0")))
            validated = true;
        else if (!line.empty())
            complaint += line + "\n";
    }
    if (result.status != 0 || !validated)
        complaint += "exiftool exit " + std::to_string(result.status) + (validated ? "" : ", not validated");
    return complaint;
}

// The tags exiftool reads from a file, by group and name ("EXIF:Orientation"), numbers as
// numbers.
inline json exifTags(const fs::path& file)
{
    auto result = runCommand("exiftool -j -n -G -a " + shellQuoted(file.string()) + " 2>/dev/null");
    auto parsed = json::parse(result.text, nullptr, false);
    if (!parsed.is_array() || parsed.empty())
        return json::object();
    return parsed[0];
}

inline std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::string data = readWholeFile(path);
    return { data.begin(), data.end() };
}

inline kit::ImageRef decodeFile(const fs::path& path, kit::PixelFormat format = kit::PixelFormat::BGRX)
{
    auto bytes = readBytes(path);
    auto image = kit::decodeJpeg(bytes, format);
    return image ? *image : nullptr;
}

struct RGB {
    double r { 0 }, g { 0 }, b { 0 };
};

// The mean colour of a rectangle given in scene units (the synthetic camera's 1600 × 1200
// layout), whatever the image's size.
inline RGB meanColour(const kit::Image& image, kit::Rect sceneArea)
{
    double sx = image.width() / 1600.0, sy = image.height() / 1200.0;
    int x0 = int(std::ceil(sceneArea.x() * sx)), x1 = int(std::floor(sceneArea.maxX() * sx));
    int y0 = int(std::ceil(sceneArea.y() * sy)), y1 = int(std::floor(sceneArea.maxY() * sy));
    RGB sum;
    long count = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = image.row(y);
        for (int x = x0; x < x1; ++x) {
            if (image.format() == kit::PixelFormat::Gray8) {
                sum.r += row[x];
                sum.g += row[x];
                sum.b += row[x];
            } else {
                sum.b += row[x * 4];
                sum.g += row[x * 4 + 1];
                sum.r += row[x * 4 + 2];
            }
            ++count;
        }
    }
    if (count == 0)
        return sum;
    return { sum.r / count, sum.g / count, sum.b / count };
}

// The mean colour of a rectangle in pixels.
inline RGB meanPixels(const kit::Image& image, kit::Rect pixels)
{
    return meanColour(image,
        { pixels.x() * 1600.0 / image.width(), pixels.y() * 1200.0 / image.height(),
            pixels.width() * 1600.0 / image.width(), pixels.height() * 1200.0 / image.height() });
}

inline std::ostream& operator<<(std::ostream& out, const RGB& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Areas of the synthetic scene, in scene units, a margin inside the flat colour areas so
// that scaling and JPEG ringing at their edges do not count.
inline constexpr kit::Rect redArea { 120, 120, 280, 260 };
inline constexpr kit::Rect greenArea { 560, 120, 280, 260 };
inline constexpr kit::Rect blueArea { 1000, 120, 280, 260 };
inline constexpr kit::Rect skyStrip { 80, 435, 1440, 20 };

inline bool isGrayish(const RGB& c, double tolerance = 8)
{
    return std::fabs(c.r - c.g) <= tolerance && std::fabs(c.g - c.b) <= tolerance && std::fabs(c.r - c.b) <= tolerance;
}

// A view of the dumped view tree with its frame in window coordinates.
struct DumpedView {
    const json* view { nullptr };
    kit::Rect windowFrame;
};

inline void collectViews(
    const json& view, kit::Point origin, const std::string& className, std::vector<DumpedView>& found)
{
    auto number = [&](const char* key, size_t index) {
        auto found = view.find(key);
        if (found == view.end() || !found->is_array() || found->size() <= index || !(*found)[index].is_number())
            return 0.0;
        return (*found)[index].get<double>();
    };
    kit::Rect windowFrame { origin.x + number("frame", 0), origin.y + number("frame", 1), number("frame", 2),
        number("frame", 3) };
    if (view.value("class", "") == className)
        found.push_back({ &view, windowFrame });
    kit::Point inner { windowFrame.x() - number("bounds", 0), windowFrame.y() - number("bounds", 1) };
    auto subviews = view.find("subviews");
    if (subviews != view.end() && subviews->is_array()) {
        for (const auto& child : *subviews)
            collectViews(child, inner, className, found);
    }
}

inline std::vector<DumpedView> findViews(const json& tree, const std::string& className)
{
    std::vector<DumpedView> found;
    // The root is the window, whose frame is the screen.
    collectViews(tree, { 0, 0 }, className, found);
    return found;
}

// The zoom factor the shutter surface's label shows ("x 1.50"), or nullopt.
inline std::optional<double> shownZoom(const json& tree)
{
    auto buttons = findViews(tree, "SnapButtonView");
    if (buttons.empty())
        return std::nullopt;
    auto subviews = buttons.front().view->find("subviews");
    if (subviews == buttons.front().view->end() || !subviews->is_array())
        return std::nullopt;
    for (const auto& child : *subviews) {
        std::string text = child.value("text", "");
        double zoom = 0;
        if (std::sscanf(text.c_str(), "x %lf", &zoom) == 1)
            return zoom;
    }
    return std::nullopt;
}

// What the program tells about itself that the tests need: the name of its settings
// file and where the shutter surface lies, learned once from a probe run.
struct ProgramFacts {
    std::string settingsFile;
    kit::Rect shutter;
    // A point on the shutter surface that no other control covers.
    kit::Point shutterPoint() const
    {
        return { shutter.x() + shutter.width() / 2, shutter.y() + shutter.height() / 3 };
    }
};

struct RunResult {
    std::optional<int> status;
    std::string standardError;
    std::string log;
};

class CameraSession {
public:
    CameraSession() { fs::create_directories(settings()); }

    fs::path settings() const { return folder_ / "settings"; }
    fs::path media() const { return folder_ / "media"; }
    fs::path logFile() const { return folder_ / "log.txt"; }
    fs::path file(const std::string& name) const { return folder_ / name; }
    fs::path shotFolder() const { return media() / "DCIM/100APPLE"; }
    fs::path image(int number) const { return shotFolder() / name(number, ".JPG"); }
    fs::path thumbnail(int number, Build build = Build::Reference) const
    {
        return build == Build::Older ? shotFolder() / name(number, ".THM")
                                     : shotFolder() / ".MISC" / name(number, ".THM");
    }
    fs::path poster() const { return media() / "DCIM/.MISC/PosterImage.jpg"; }

    static std::string name(int number, const char* extension)
    {
        char text[32];
        std::snprintf(text, sizeof text, "IMG_%04d%s", number, extension);
        return text;
    }

    // The image numbers of the shots in the roll's first folder (temporary files aside).
    std::vector<int> shots() const
    {
        std::vector<int> numbers;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(shotFolder(), error)) {
            int number = 0;
            char tail = 0;
            std::string fileName = entry.path().filename().string();
            if (std::sscanf(fileName.c_str(), "IMG_%d.JP%c", &number, &tail) == 2 && tail == 'G'
                && fileName.size() == 12)
                numbers.push_back(number);
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // Replaces the program's settings with these keys (the rest take their defaults).
    void writeSettings(const json& values) const { writeWholeFile(settings() / facts().settingsFile, values.dump(2)); }

    // Starts the program playing the script headless on the synthetic camera.
    std::unique_ptr<ChildProcess> start(
        const std::string& script, std::vector<std::string> extraArguments = {}, Build build = Build::Reference) const
    {
        writeWholeFile(folder_ / "script.lvs", script);
        auto arguments = arguments_(folder_ / "script.lvs");
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        auto child = std::make_unique<ChildProcess>(programFor(build), childOptions(arguments));
        EXPECT_TRUE(child->started());
        return child;
    }

    // Waits for the program's end.
    RunResult finish(ChildProcess& child, std::chrono::milliseconds timeout = 120s) const
    {
        RunResult result;
        result.status = child.wait(timeout);
        EXPECT_TRUE(result.status) << "the program did not end within " << timeout.count() << " ms";
        result.standardError = child.standardError();
        result.log = readWholeFile(logFile());
        return result;
    }

    // Plays the script and waits for the program's end.
    RunResult run(const std::string& script, std::vector<std::string> extraArguments = {},
        Build build = Build::Reference, std::chrono::milliseconds timeout = 120s) const
    {
        auto child = start(script, std::move(extraArguments), build);
        return finish(*child, timeout);
    }

    std::vector<std::string> arguments_(const fs::path& script) const
    {
        return { "--headless", "--script", script.string(), "--settings", settings().string(), "--media",
            media().string(), "--log", logFile().string(), "--camera", "synthetic" };
    }

    ChildProcess::Options childOptions(std::vector<std::string> arguments) const
    {
        return { std::move(arguments),
            { { "HOME", folder_.path().string() }, { "XDG_CONFIG_HOME", (folder_ / "config").string() },
                { "XDG_STATE_HOME", (folder_ / "state").string() } },
            { "DISPLAY", "WAYLAND_DISPLAY", "LUMIVANE_DEMO_OUTPUT" }, folder_.path(), folder_.path() };
    }

    static const ProgramFacts& facts()
    {
        static const ProgramFacts learned = probe();
        return learned;
    }

    // "tap X Y" on the shutter surface.
    static std::string tapShutter()
    {
        auto point = facts().shutterPoint();
        return "tap " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
    }

private:
    static ProgramFacts probe()
    {
        ProgramFacts facts;
        facts.settingsFile = "lumivane.json";
        facts.shutter = { 0, 53, 320, 340 };
        TemporaryFolder folder;
        fs::create_directories(folder / "settings");
        writeWholeFile(folder / "probe.lvs", "wait 1.5\ndump probe.json\nquit\n");
        ChildProcess child(programFor(Build::Reference),
            { { "--headless", "--script", (folder / "probe.lvs").string(), "--settings", (folder / "settings").string(),
                  "--media", (folder / "media").string(), "--log", (folder / "log.txt").string(), "--camera",
                  "synthetic" },
                { { "HOME", folder.path().string() } }, { "DISPLAY", "WAYLAND_DISPLAY" }, folder.path(),
                folder.path() });
        if (!child.wait(60s))
            return facts;
        // The program saves its settings at the end: the one file there is its domain.
        for (const auto& entry : fs::directory_iterator(folder / "settings")) {
            if (entry.path().extension() == ".json")
                facts.settingsFile = entry.path().filename().string();
        }
        auto tree = json::parse(readWholeFile(folder / "probe.json"), nullptr, false);
        if (!tree.is_discarded()) {
            auto buttons = findViews(tree, "SnapButtonView");
            if (!buttons.empty())
                facts.shutter = buttons.front().windowFrame;
        }
        return facts;
    }

    TemporaryFolder folder_;
};

// The script's first line: presses are refused until the processing thread runs.
inline constexpr const char* untilReady = "wait 1.5\n";

}
