// Whole-program tests: the built program run headless with scripts, as a user would.

#include "app/shell/Shell.h"
#include "kit/presenters/ProgramProcess.h"
#include "support/DumpedTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <set>

using namespace testing_support;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::findClass;

namespace {

constexpr auto processTimeout = 60s;

struct ProgramRun {
    int status { -1 };
    std::string out, err, log;
};

// The test resources: an interface of kit classes only (a label, a red box, a button).
const std::filesystem::path testResources = std::filesystem::path(LUMIVANE_TEST_DATA) / "../app/resources";

// Runs the program headless with its settings, log and state in `folder`, on the test
// resources unless the environment names others.
ProgramRun runProgram(const TemporaryFolder& folder, std::vector<std::string> arguments,
    const char* program = "lumivane", std::map<std::string, std::string> environment = {},
    std::filesystem::path standardInput = {})
{
    std::vector<std::string> all { "--headless", "--settings", (folder / "settings").string(), "--log",
        (folder / "log.txt").string() };
    all.insert(all.end(), arguments.begin(), arguments.end());
    environment["XDG_STATE_HOME"] = (folder / "state").string();
    environment["XDG_CONFIG_HOME"] = (folder / "config").string();
    environment.try_emplace("LUMIVANE_RESOURCES", testResources.string());
    std::vector<std::string> unset { "DISPLAY", "WAYLAND_DISPLAY", "LUMIVANE_DEMO_OUTPUT" };
    if (environment["LUMIVANE_RESOURCES"].empty()) {
        environment.erase("LUMIVANE_RESOURCES");
        unset.push_back("LUMIVANE_RESOURCES");
    }
    ChildProcess child(programPath(program), { all, environment, unset, folder.path(), folder.path() }, standardInput);
    EXPECT_TRUE(child.started());
    auto status = child.wait(processTimeout);
    EXPECT_TRUE(status) << "the program did not end";
    return { status.value_or(-1), child.standardOutput(), child.standardError(), readWholeFile(folder / "log.txt") };
}

std::filesystem::path writeScript(const TemporaryFolder& folder, const std::string& text)
{
    auto path = folder / "script.lvs";
    writeWholeFile(path, text);
    return path;
}

void collectClasses(const json& view, std::set<std::string>& classes)
{
    classes.insert(view["class"].get<std::string>());
    for (const auto& child : view["subviews"])
        collectClasses(child, classes);
}

size_t count(const std::string& text, const std::string& fragment)
{
    size_t n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++n;
    return n;
}

TEST(Shell, HeadlessScriptDrivesTheWindowThenWritesScreenshotAndDumpAndEndsInOrder)
{
    TemporaryFolder folder;
    // The button shows its highlighted title while the finger is on it. No quit: the
    // program quits at the script's end.
    auto script = writeScript(folder,
        "wait 0.5\n"
        "touch down 3 160 410\n"
        "wait 0.25\n"
        "screenshot "
            + (folder / "shot.png").string()
            + "\n"
              "dump "
            + (folder / "held.json").string()
            + "\n"
              "touch up 3 160 410\n"
              "dump "
            + (folder / "released.json").string() + "\n");
    ProgramRun run = runProgram(folder, { "--script", script.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    EXPECT_EQ(pngSize(folder / "shot.png"), std::pair(320u, 480u));

    json held = json::parse(readWholeFile(folder / "held.json"));
    EXPECT_EQ(held["class"], "UIWindow");
    std::set<std::string> classes;
    collectClasses(held, classes);
    EXPECT_EQ(classes, (std::set<std::string> { "UIWindow", "UIView", "UILabel", "UIButton" }));
    const json* label = findClass(held, "UILabel");
    ASSERT_TRUE(label);
    EXPECT_EQ((*label)["text"], "Test screen");
    EXPECT_EQ((*label)["frame"], json::array({ 0.0, 40.0, 320.0, 30.0 }));
    const json* button = findClass(held, "UIButton");
    ASSERT_TRUE(button);
    EXPECT_EQ((*button)["title"], "Pressed");
    json released = json::parse(readWholeFile(folder / "released.json"));
    EXPECT_EQ((*findClass(released, "UIButton"))["title"], "Press");

    EXPECT_NE(run.log.find("lumivane 3.0 starting"), std::string::npos) << run.log;
    EXPECT_EQ(count(run.log, "shell: terminated"), 1u) << run.log;
}

TEST(Shell, DumpIsStable)
{
    TemporaryFolder folder;
    auto script = writeScript(
        folder, "dump " + (folder / "a.json").string() + "\nwait 1\ndump " + (folder / "b.json").string() + "\n");
    ASSERT_EQ(runProgram(folder, { "--script", script.string() }).status, 0);
    std::string first = readWholeFile(folder / "a.json");
    EXPECT_EQ(first, readWholeFile(folder / "b.json"));
    EXPECT_EQ(first, json::parse(first).dump(2) + "\n") << "2-space indent, keys in order, a final newline";
}

TEST(Shell, ScreenshotsFollowTheScaleOption)
{
    const std::vector<std::pair<std::vector<std::string>, std::pair<uint32_t, uint32_t>>> cases {
        { {}, { 320, 480 } },
        { { "--scale", "2" }, { 640, 960 } },
    };
    for (const auto& [options, size] : cases) {
        TemporaryFolder folder;
        auto script = writeScript(folder, "screenshot " + (folder / "shot.png").string() + "\nquit\n");
        auto arguments = options;
        arguments.insert(arguments.end(), { "--script", script.string() });
        ProgramRun run = runProgram(folder, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(pngSize(folder / "shot.png"), size);
    }
}

TEST(Shell, MalformedScriptLineFailsWithItsLineNumber)
{
    TemporaryFolder folder;
    auto script = writeScript(folder, "wait 1\ntap 10\nquit\n");
    ProgramRun run = runProgram(folder, { "--script", script.string() });
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.rfind("script:2:", 0), 0u) << run.err;
    EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
}

TEST(Shell, FailingScriptStepStopsTheScriptButStillTerminatesInOrder)
{
    TemporaryFolder folder;
    auto script = writeScript(folder,
        "wait 0.1\nscreenshot " + (folder / "missing/folder/shot.png").string() + "\ndump "
            + (folder / "tree.json").string() + "\n");
    ProgramRun run = runProgram(folder, { "--script", script.string() });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("script:2:", 0), 0u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "tree.json")) << "the script goes on after its error";
    EXPECT_EQ(count(run.log, "shell: terminated"), 1u) << run.log;
}

TEST(Shell, UnreadableScriptIsAnError)
{
    TemporaryFolder folder;
    ProgramRun run = runProgram(folder, { "--script", (folder / "nope.lvs").string() });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read the script"), std::string::npos) << run.err;
}

TEST(Shell, AScriptThatIsNotAReadableFileOrPipeOrTooLargeIsRefusedWithOneLine)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "folder.lvs");
    // Sparse: one byte over the bound takes no room.
    auto large = folder / "large.lvs";
    writeWholeFile(large, "quit\n");
    std::filesystem::resize_file(large, Shell::maximumScriptBytes + 1);
    auto good = writeScript(folder, "quit\n");
    struct Case {
        std::string script;
        std::filesystem::path standardInput;
        std::string reason;
    };
    const Case cases[] = {
        { "/dev/zero", {}, "not a regular file or a pipe" },
        { (folder / "folder.lvs").string(), {}, "it is a folder" },
        { large.string(), {}, "larger than 4 MB" },
        { (folder / "missing.lvs").string(), {}, "No such file" },
        { "-", "/dev/zero", "not a regular file or a pipe" },
        { "-", large, "larger than 4 MB" },
    };
    for (const auto& c : cases) {
        ProgramRun run = runProgram(folder, { "--script", c.script }, "lumivane", {}, c.standardInput);
        std::string what = c.script + " < " + c.standardInput.string();
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_EQ(run.err.rfind("lumivane: cannot read the script '", 0), 0u) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
    }
    // A script on standard input, from a file, runs.
    ProgramRun piped = runProgram(folder, { "--script", "-" }, "lumivane", {}, good);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

TEST(Shell, ScreenshotAndDumpReplaceOnlyARegularFile)
{
    TemporaryFolder folder;
    writeWholeFile(folder / "elsewhere.json", "keep");
    std::filesystem::create_symlink(folder / "elsewhere.json", folder / "link.json");
    std::filesystem::create_directory(folder / "folder.png");
    writeWholeFile(folder / "old.json", "old");
    // The fixed temporary name of old, planted as a link: never followed.
    std::filesystem::create_symlink(folder / "elsewhere.json", folder / "old.json.tmp");
    struct Case {
        std::string line;
        std::string reason;
    };
    const Case cases[] = {
        { "dump /dev/null", "/dev/null is a device, not a regular file" },
        { "dump " + (folder / "link.json").string(), "is a symbolic link, not a regular file" },
        { "screenshot " + (folder / "folder.png").string(), "is a folder, not a regular file" },
        { "screenshot " + (folder / "link.json").string(), "is a symbolic link, not a regular file" },
    };
    for (const auto& c : cases) {
        auto script = writeScript(folder, c.line + "\n");
        ProgramRun run = runProgram(folder, { "--script", script.string() });
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_EQ(run.err.rfind("script:1: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.json"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.png"));
    EXPECT_EQ(std::filesystem::status("/dev/null").type(), std::filesystem::file_type::character);

    auto script = writeScript(
        folder, "dump " + (folder / "old.json").string() + "\nscreenshot " + (folder / "old.png").string() + "\n");
    ProgramRun run = runProgram(folder, { "--script", script.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(readWholeFile(folder / "old.json"))["class"], "UIWindow");
    EXPECT_TRUE(pngSize(folder / "old.png"));
    EXPECT_EQ(readWholeFile(folder / "elsewhere.json"), "keep") << "no write through a planted link";
}

TEST(Shell, ALanguageWithoutTextsIsSaidOnceAndTheLogStartsWhereTheOptionSays)
{
    // The program's own resources, whose English texts exist.
    for (const auto& [language, warns] : { std::pair { "xx", true }, std::pair { "en_GB", false } }) {
        TemporaryFolder folder;
        auto script = writeScript(folder, "quit\n");
        ProgramRun run = runProgram(folder,
            { "--language", language, "--camera", "synthetic", "--script", script.string() }, "lumivane",
            { { "LUMIVANE_RESOURCES", "" } });
        EXPECT_EQ(run.status, 0) << run.err;
        if (warns) {
            EXPECT_EQ(run.err, std::string("lumivane: no texts in the language 'xx'; they are shown in English\n"));
            EXPECT_EQ(count(run.log, "no texts in the language 'xx'"), 1u) << run.log;
        } else {
            EXPECT_EQ(run.err, "") << language;
        }
        // The log names the camera chosen before the shell runs; all of it is in --log's file.
        EXPECT_NE(run.log.substr(0, run.log.find('\n')).find("lumivane 3.0 starting"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("camera: using the synthetic camera"), std::string::npos) << run.log;
        EXPECT_FALSE(std::filesystem::exists(folder / "state/lumivane/lumivane.log"))
            << "nothing goes to the default log";
    }
}

TEST(Shell, BadOptionsExitWithStatusTwoAndOneLine)
{
    for (std::vector<std::string> arguments :
        { std::vector<std::string> { "--bogus" }, { "--scale", "0" }, { "--location", "100,0" }, { "extra" } }) {
        TemporaryFolder folder;
        ProgramRun run = runProgram(folder, arguments);
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_EQ(run.err.rfind("lumivane: ", 0), 0u) << run.err;
        EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "log.txt")) << "nothing starts";
    }
}

TEST(Shell, VersionAndHelpPrintAndExit)
{
    TemporaryFolder folder;
    ProgramRun version = runProgram(folder, { "--version" });
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "lumivane 3.0\n");
    ProgramRun oldVersion = runProgram(folder, { "--version" }, "lumivane2");
    EXPECT_EQ(oldVersion.status, 0);
    EXPECT_EQ(oldVersion.out, "lumivane2 2.2\n");
    ProgramRun help = runProgram(folder, { "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--script FILE"), std::string::npos);
}

TEST(Shell, HeadlessRunWithoutScriptPlaysTheDemoAndSaysWhereTheScreenshotIs)
{
    // The program's own resources and demo.
    {
        TemporaryFolder folder;
        ProgramRun run = runProgram(folder, {}, "lumivane", { { "LUMIVANE_RESOURCES", "" } });
        ASSERT_EQ(run.status, 0) << run.err;
        auto shot = std::filesystem::canonical(folder.path()) / "lumivane-screenshot.png";
        EXPECT_NE(run.out.find("Screenshot written to " + shot.string() + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(pngSize(shot), std::pair(320u, 480u));
    }
    {
        TemporaryFolder folder;
        auto target = folder / "demo-out.png";
        ProgramRun run = runProgram(folder, {}, "lumivane", { { "LUMIVANE_DEMO_OUTPUT", target.string() } });
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Screenshot written to " + target.string()), std::string::npos) << run.out;
        EXPECT_TRUE(pngSize(target));
        EXPECT_FALSE(std::filesystem::exists(folder / "demo.png"));
        // The demo's dump goes beside its screenshot.
        json tree = json::parse(readWholeFile(folder / "demo-out.json"));
        EXPECT_EQ(tree["class"], "UIWindow");
    }
}

TEST(Shell, SigtermEndsARealTimeRunInOrder)
{
    TemporaryFolder folder;
    auto script = writeScript(folder, "wait 600\n");
    std::vector<std::string> arguments { "--headless", "--realtime", "--script", script.string(), "--settings",
        (folder / "settings").string(), "--log", (folder / "log.txt").string() };
    ChildProcess child(programPath(),
        { arguments, { { "LUMIVANE_RESOURCES", testResources.string() } }, { "DISPLAY", "WAYLAND_DISPLAY" },
            folder.path(), folder.path() });
    ASSERT_TRUE(waitForFileContaining(folder / "log.txt", "presenter: headless, real time", 30s));
    child.signal(SIGTERM);
    auto status = child.wait(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the run";
    EXPECT_EQ(*status, 0) << child.standardError();
    std::string log = readWholeFile(folder / "log.txt");
    EXPECT_EQ(count(log, "shell: terminated by a signal"), 1u) << log;
}

}
