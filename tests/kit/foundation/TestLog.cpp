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

// "HH:MM:SS.mmm [thread] text": returns the thread, or nullopt when the line has another form.
std::optional<std::string> threadOfLine(const std::string& line, std::string_view text)
{
    const std::string_view shape = "00:00:00.000 [";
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
    void TearDown() override { setLogFile(testLogPath); }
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
