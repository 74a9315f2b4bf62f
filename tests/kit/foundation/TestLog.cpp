#include "TempDirectory.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Thread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace kit;

namespace {

// This test program's log lines go to a file in the build folder, not the user's log.
const std::string testLogPath = std::string(LUMIVANE_BINARY_DIR) + "/test_kit_foundation.log";
const bool redirected = [] {
    setLogFile(testLogPath);
    return true;
}();

std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "YYYY-MM-DD HH:MM:SS.mmm [thread] text": returns the thread, or nullopt when the line has
// another form.
std::optional<std::string> threadOfLine(const std::string& line, std::string_view text)
{
    const std::string_view shape = "0000-00-00 00:00:00.000 [";
    if (line.size() < shape.size())
        return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = shape[i] == '0';
        if (digit ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return std::nullopt;
    }
    size_t close = line.find("] ", shape.size());
    if (close == std::string::npos || std::string_view(line).substr(close + 2) != text)
        return std::nullopt;
    return line.substr(shape.size(), close - shape.size());
}

struct LogTest : ::testing::Test {
    TempDirectory dir;
    void TearDown() override
    {
        setLogFileLimit(defaultLogFileLimit);
        setLogFile(testLogPath);
    }
};

}

TEST_F(LogTest, EachLineHasTimeThreadAndText)
{
    auto path = dir / "out.log";
    setLogFile(path.string());
    log("hello");
    logf("number %d of %s", 3, "five");
    auto thread = Thread::create("processing", [](Thread&) { log("from the thread"); });
    thread->start();
    thread->join();

    auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(threadOfLine(lines[0], "hello"), "main") << lines[0];
    EXPECT_EQ(threadOfLine(lines[1], "number 3 of five"), "main") << lines[1];
    EXPECT_EQ(threadOfLine(lines[2], "from the thread"), "processing") << lines[2];
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole)
{
    auto path = dir / "out.log";
    setLogFile(path.string());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                logf("thread %d line %d with some padding to make the write longer", t, i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 800u);
    std::set<std::string> seen;
    for (const auto& line : lines) {
        size_t close = line.find("] ");
        ASSERT_NE(close, std::string::npos) << line;
        std::string text = line.substr(close + 2);
        ASSERT_TRUE(threadOfLine(line, text)) << line;
        ASSERT_TRUE(text.ends_with(" with some padding to make the write longer")) << line;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 800u);
}

TEST_F(LogTest, DefaultFileIsUnderTheStateHomeAndItsFolderIsCreated)
{
    const char* previous = std::getenv("XDG_STATE_HOME");
    std::string saved = previous ? previous : "";
    ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    setLogFile("");
    EXPECT_EQ(defaultLogPath(), (dir / "lumivane/lumivane.log").string());
    log("to the default file");
    auto lines = readLines(dir / "lumivane/lumivane.log");
    if (previous)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("to the default file"));
}

TEST_F(LogTest, UnopenableFileFallsBackToStandardErrorWithOneNote)
{
    // A path below a regular file cannot be created, whoever runs the test.
    std::ofstream(dir / "file") << "x";
    setLogFile((dir / "file/sub/out.log").string());
    ::testing::internal::CaptureStderr();
    log("first");
    log("second");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("first"), std::string::npos);
    EXPECT_NE(err.find("second"), std::string::npos);
    size_t note = err.find("cannot open");
    ASSERT_NE(note, std::string::npos) << err;
    EXPECT_EQ(err.find("cannot open", note + 1), std::string::npos) << err;
}

TEST_F(LogTest, CaptureSeesTheTextsOfItsLifetime)
{
    log("before");
    std::vector<std::string> lines;
    {
        LogCapture capture;
        log("inside");
        {
            LogCapture nested;
            log("nested");
            EXPECT_EQ(nested.lines(), std::vector<std::string> { "nested" });
        }
        lines = capture.lines();
        EXPECT_TRUE(capture.contains("nest"));
        EXPECT_FALSE(capture.contains("before"));
    }
    EXPECT_EQ(lines, (std::vector<std::string> { "inside", "nested" }));
}

// A line that would take the file past its bound renames it to ".1" (one old file kept) and
// starts a new one; a file already past the bound when opened goes at its first line.
TEST_F(LogTest, TheFileIsKeptToItsBoundWithOneOldFile)
{
    auto path = dir / "out.log";
    std::ofstream(path) << std::string(500, 'x') << "\n";
    setLogFileLimit(400);
    setLogFile(path.string());
    for (int i = 0; i < 40; ++i)
        logf("line %02d", i);

    auto current = readLines(path);
    auto old = readLines(dir / "out.log.1");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.log.1.1"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.log.2"));
    EXPECT_LE(std::filesystem::file_size(path), 400u);
    EXPECT_LE(std::filesystem::file_size(dir / "out.log.1"), 400u);
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(old.empty());
    // The newest lines are in the file, the ones before them in the old file, in order and
    // without a gap; the oversized first file is gone.
    std::vector<std::string> both = old;
    both.insert(both.end(), current.begin(), current.end());
    const int first = 40 - int(both.size());
    EXPECT_GT(first, 0);
    for (size_t i = 0; i < both.size(); ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "line %02d", first + int(i));
        EXPECT_TRUE(threadOfLine(both[i], text)) << both[i] << " is not " << text;
    }

    // A line longer than the bound is still written, alone in its file.
    log(std::string(600, 'y'));
    auto last = readLines(path);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0].ends_with(std::string(600, 'y')));
}

// Standard error and devices are written as they are, never renamed.
TEST_F(LogTest, ADeviceIsNeverRotated)
{
    setLogFileLimit(10);
    setLogFile("/dev/null");
    for (int i = 0; i < 5; ++i)
        log("into the void");
    EXPECT_FALSE(std::filesystem::exists("/dev/null.1"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
