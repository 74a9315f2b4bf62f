// Whole-program tests: the built programs run headless with scripts, as a user would, and
// what they leave behind (settings, screenshots, view-tree dumps) is checked.

#include "kit/presenters/ProgramProcess.h"
#include "support/DumpedTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace testing_support;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::findOutlet;

namespace {

constexpr auto processTimeout = 60s;

const std::set<std::string> settingsKeys { "ColorMode", "TimerMode", "LevelerMode", "QuietMode", "ImageSize",
    "BurstMode", "PreviewState", "ZoomMode", "RotateMode", "TouchRingSize", "OptionsBarPageNumber",
    "OptionsBarHidden" };

struct ProgramRun {
    int status { -1 };
    std::string out, err, log;
};

std::vector<std::string> commonArguments(const TemporaryFolder& folder)
{
    return { "--headless", "--camera", "synthetic", "--settings", (folder / "settings").string(), "--media",
        (folder / "media").string(), "--log", (folder / "log.txt").string() };
}

std::map<std::string, std::string> commonEnvironment(const TemporaryFolder& folder)
{
    return { { "XDG_STATE_HOME", (folder / "state").string() }, { "XDG_CONFIG_HOME", (folder / "config").string() },
        { "HOME", folder.path().string() } };
}

ProgramRun runProgram(const TemporaryFolder& folder, const char* program, std::vector<std::string> arguments,
    std::map<std::string, std::string> extraEnvironment = {})
{
    auto all = commonArguments(folder);
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto environment = commonEnvironment(folder);
    environment.insert(extraEnvironment.begin(), extraEnvironment.end());
    ChildProcess child(programPath(program),
        { all, environment, { "DISPLAY", "WAYLAND_DISPLAY", "LUMIVANE_DEMO_OUTPUT" }, folder.path(), folder.path() });
    EXPECT_TRUE(child.started());
    auto status = child.wait(processTimeout);
    EXPECT_TRUE(status) << "the program did not end";
    return { status.value_or(-1), child.standardOutput(), child.standardError(), readWholeFile(folder / "log.txt") };
}

json readJson(const std::filesystem::path& path)
{
    return json::parse(readWholeFile(path), nullptr, false);
}

std::vector<std::string> pageOutlets(const json& tree)
{
    std::vector<std::string> outlets;
    if (const json* switcher = findOutlet(tree, "switcher")) {
        for (const auto& page : (*switcher)["subviews"])
            outlets.push_back(page.value("outlet", page["class"].get<std::string>()));
    }
    return outlets;
}

std::vector<std::string> barTitles(const json& tree)
{
    std::vector<std::string> titles;
    if (const json* navbar = findOutlet(tree, "navbar")) {
        for (const auto& view : (*navbar)["subviews"]) {
            if (view.contains("title"))
                titles.push_back(view["title"]);
        }
    }
    return titles;
}

std::set<std::string> keysOf(const json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

class LumivaneProgram : public ::testing::TestWithParam<const char*> { };

TEST_P(LumivaneProgram, OrientationInfoPageAndBackThenQuitLeaveEverySettingAndTheCameraPage)
{
    TemporaryFolder folder;
    auto script = folder / "script.lvs";
    writeWholeFile(script,
        "wait 0.5\n"
        "orientation 5\n"
        "screenshot "
            + (folder / "camera.png").string()
            + "\n"
              "dump "
            + (folder / "camera.json").string()
            + "\n"
              "# the Info button, twice in quick succession: one page switch\n"
              "tap 26 26\n"
              "wait 0.05\n"
              "tap 26 26\n"
              "wait 0.5\n"
              "dump "
            + (folder / "info.json").string()
            + "\n"
              "# the Camera button that replaced it\n"
              "tap 36 26\n"
              "wait 0.5\n"
              "dump "
            + (folder / "back.json").string()
            + "\n"
              "quit\n");
    ProgramRun run = runProgram(folder, GetParam(), { "--script", script.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    json camera = readJson(folder / "camera.json");
    const json* navbar = findOutlet(camera, "navbar");
    ASSERT_TRUE(navbar);
    EXPECT_EQ((*navbar)["frame"], json::array({ 0.0, 0.0, 320.0, 53.0 }));
    EXPECT_EQ(pageOutlets(camera), std::vector<std::string> { "mainView" });
    EXPECT_EQ(barTitles(camera), (std::vector<std::string> { "Info", "Album" }));
    const json* mainView = findOutlet(camera, "mainView");
    ASSERT_TRUE(mainView);
    // The live picture at the bottom of the camera page.
    std::string preview = std::string(GetParam()) == "lumivane2" ? "CameraView" : "PLCameraView";
    EXPECT_EQ((*mainView)["subviews"][0]["class"], preview);
    EXPECT_EQ(pngSize(folder / "camera.png"), std::pair(320u, 480u));

    json info = readJson(folder / "info.json");
    // The info page from its interface file, and the bar's way back.
    EXPECT_EQ(pageOutlets(info), std::vector<std::string> { "aboutView" });
    EXPECT_EQ(barTitles(info), (std::vector<std::string> { "Camera", "Website" }));

    json back = readJson(folder / "back.json");
    EXPECT_EQ(pageOutlets(back), std::vector<std::string> { "mainView" });
    EXPECT_EQ(barTitles(back), (std::vector<std::string> { "Info", "Album" }));

    json settings = readJson(folder / "settings" / "lumivane.json");
    EXPECT_EQ(keysOf(settings), settingsKeys) << settings.dump();
    EXPECT_EQ(settings["PreviewState"], 2);
    EXPECT_EQ(settings["OptionsBarHidden"], false);
    EXPECT_NE(run.log.find("applicationWillTerminate"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("could not load about view"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("LV-LOCAL"), std::string::npos) << "the usage reporter's code reached the log";
}

TEST_P(LumivaneProgram, StoredSettingsSurviveARunAndAHiddenBarStaysHidden)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "settings");
    writeWholeFile(folder / "settings" / "lumivane.json",
        R"({ "ColorMode": 3, "PreviewState": 0, "OptionsBarHidden": true, "Unrelated": "kept" })");
    auto script = folder / "script.lvs";
    writeWholeFile(script, "wait 1.5\ndump " + (folder / "tree.json").string() + "\nquit\n");
    ProgramRun run = runProgram(folder, GetParam(), { "--script", script.string() });
    ASSERT_EQ(run.status, 0) << run.err;

    json tree = readJson(folder / "tree.json");
    const json* bar = findOutlet(tree, "buttonBar");
    ASSERT_TRUE(bar);
    EXPECT_NE((*bar)["transform"][5], 0.0) << "the options bar slid in although it was saved hidden";
    json settings = readJson(folder / "settings" / "lumivane.json");
    EXPECT_EQ(settings["ColorMode"], 3);
    EXPECT_EQ(settings["PreviewState"], 0);
    EXPECT_EQ(settings["OptionsBarHidden"], true);
    EXPECT_EQ(settings["Unrelated"], "kept");
}

TEST_P(LumivaneProgram, WithoutAScriptTheDemoVisitsTheInfoPageAndSaysWhereTheScreenshotIs)
{
    TemporaryFolder folder;
    auto target = folder / "demo.png";
    ProgramRun run = runProgram(folder, GetParam(), {}, { { "LUMIVANE_DEMO_OUTPUT", target.string() } });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Screenshot written to " + target.string()), std::string::npos) << run.out;
    EXPECT_EQ(pngSize(target), std::pair(320u, 480u));
    json tree = readJson(folder / "demo.json");
    EXPECT_EQ(pageOutlets(tree), std::vector<std::string> { "mainView" });
    EXPECT_EQ(run.log.find("could not load about view"), std::string::npos) << "the demo's info page did not load";
}

TEST_P(LumivaneProgram, SigtermEndsARealTimeRunInOrderAndSavesTheSettings)
{
    TemporaryFolder folder;
    auto script = folder / "script.lvs";
    writeWholeFile(script, "wait 600\n");
    auto arguments = commonArguments(folder);
    for (const char* extra : { "--realtime", "--script" })
        arguments.push_back(extra);
    arguments.push_back(script.string());
    ChildProcess child(programPath(GetParam()),
        { arguments, commonEnvironment(folder), { "DISPLAY", "WAYLAND_DISPLAY" }, folder.path(), folder.path() });
    ASSERT_TRUE(waitForFileContaining(folder / "log.txt", "presenter: headless, real time", 30s));
    child.signal(SIGTERM);
    auto status = child.wait(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the run";
    EXPECT_EQ(*status, 0) << child.standardError();
    EXPECT_EQ(keysOf(readJson(folder / "settings" / "lumivane.json")), settingsKeys);
    std::string log = readWholeFile(folder / "log.txt");
    EXPECT_NE(log.find("applicationWillTerminate"), std::string::npos) << log;
}

TEST_P(LumivaneProgram, TheShutterSurfaceAndAVolumeKeyEachSaveAShotBeforeTheProgramEnds)
{
    TemporaryFolder folder;
    auto script = folder / "script.lvs";
    writeWholeFile(script, "wait 1.5\ntap 160 150\nwait 0.5\nvolume up\nwait 0.5\nquit\n");
    ProgramRun run = runProgram(folder, GetParam(), { "--script", script.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    auto shots = folder / "media" / "DCIM" / "100APPLE";
    EXPECT_TRUE(std::filesystem::exists(shots / "IMG_0001.JPG")) << run.log;
    EXPECT_TRUE(std::filesystem::exists(shots / "IMG_0002.JPG")) << run.log;
    EXPECT_FALSE(std::filesystem::exists(shots / "IMG_0003.JPG"));
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, LumivaneProgram, ::testing::Values("lumivane", "lumivane2"),
    [](const auto& info) { return std::string(info.param); });

}
