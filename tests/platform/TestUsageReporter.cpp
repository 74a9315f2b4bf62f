#include "platform/UsageReporter.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace lumivane;

namespace {

std::vector<nlohmann::json> readLines(const std::filesystem::path& path)
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}

TEST(UsageReporter, WritesOneJsonLineAnEventBetweenStartAndEnd)
{
    TempDirectory folder;
    UsageReporter reporter(folder / "state" / "usage.jsonl");
    reporter.event("TakePicture"); // before start: ignored
    reporter.start("LV30");
    reporter.event("TakePicture");
    reporter.event("TakePicture");
    reporter.end();
    reporter.event("TakePicture"); // after end: ignored

    auto lines = readLines(reporter.path());
    ASSERT_EQ(lines.size(), 4u);
    const char* events[] = { "Start", "TakePicture", "TakePicture", "End" };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["app"], "LV30");
        EXPECT_EQ(lines[i]["event"], events[i]);
        std::string time = lines[i]["time"];
        EXPECT_EQ(time.size(), 24u) << time; // 2026-12-18T11:32:16.123Z
        EXPECT_EQ(time.back(), 'Z');
    }

    // A second session appends.
    reporter.start("LV30");
    reporter.end();
    EXPECT_EQ(readLines(reporter.path()).size(), 6u);
}

TEST(UsageReporter, DefaultFileIsUnderTheStateFolder)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string saved = state ? state : "";
    setenv("XDG_STATE_HOME", "/tmp/lumivane-state", 1);
    EXPECT_EQ(UsageReporter::defaultPath(), "/tmp/lumivane-state/lumivane/usage.jsonl");
    setenv("XDG_STATE_HOME", "", 1);
    const char* home = std::getenv("HOME");
    EXPECT_EQ(
        UsageReporter::defaultPath(), std::filesystem::path(home ? home : ".") / ".local/state/lumivane/usage.jsonl");
    if (state)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

TEST(UsageReporter, AFileThatCannotBeWrittenIsLoggedOnceAndEventsAreDropped)
{
    TempDirectory folder;
    std::ofstream(folder / "taken") << "a file where the folder should be";
    UsageReporter reporter(folder / "taken" / "usage.jsonl");
    kit::LogCapture log;
    reporter.start("LV30");
    reporter.event("TakePicture");
    reporter.end();
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find("usage reporter") != std::string::npos; }),
        1);
}

// An event that would take the file past its bound renames it to ".1", replacing the older
// one; every line stays a whole JSON object and the latest events are in the file.
TEST(UsageReporter, TheFileIsKeptToItsBoundWithOneOldFile)
{
    TempDirectory folder;
    const auto file = folder / "usage.jsonl";
    UsageReporter reporter(file, 300);
    reporter.start("LV30");
    for (int i = 0; i < 30; ++i)
        reporter.event("Event" + std::to_string(i));
    reporter.end();

    auto old = file;
    old += ".1";
    EXPECT_LE(std::filesystem::file_size(file), 300u);
    EXPECT_LE(std::filesystem::file_size(old), 300u);
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.jsonl.2"));
    auto current = readLines(file);
    auto previous = readLines(old);
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(previous.empty());
    EXPECT_EQ(current.back()["event"], "End");
    EXPECT_EQ(current.front()["event"], "Event" + std::to_string(30 - int(current.size()) + 1));
    EXPECT_EQ(previous.back()["event"], "Event" + std::to_string(30 - int(current.size())));
}
