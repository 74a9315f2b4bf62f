#include "kit/foundation/Log.h"

#include "kit/foundation/Thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

// Everything below is guarded by state().mutex.
struct LogState {
    std::mutex mutex;
    std::string path; // empty: the default file; "-": standard error
    int fd = -1; // the open destination, -1 until the first line
    bool ownsFd = false;
    std::string openPath; // the file fd writes, when it is one
    bool bounded = false; // fd is a regular file, kept to `limit`
    size_t written = 0; // its size
    size_t limit = defaultLogFileLimit;
    std::vector<std::vector<std::string>*> captures;
};

LogState& state()
{
    static LogState* s = new LogState; // never destroyed: threads may log during exit
    return *s;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Opens the destination on first use. A file that cannot be opened falls back to
// standard error, with one note saying why.
void openDestination(LogState& s)
{
    if (s.fd >= 0)
        return;
    s.bounded = false;
    if (s.path == "-") {
        s.fd = STDERR_FILENO;
        s.ownsFd = false;
        return;
    }
    std::string path = s.path.empty() ? defaultLogPath() : s.path;
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::string note = "log: cannot open " + path + ": " + std::strerror(errno) + "; logging to standard error\n";
        writeAll(STDERR_FILENO, note.data(), note.size());
        s.fd = STDERR_FILENO;
        s.ownsFd = false;
        return;
    }
    s.fd = fd;
    s.ownsFd = true;
    s.openPath = path;
    // Devices, pipes and the like are written as they are; only a file grows.
    struct stat info { };
    s.bounded = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    s.written = s.bounded ? size_t(info.st_size) : 0;
}

// Before a line of `size` bytes: a bounded file it would take past the bound becomes
// "<file>.1" and a new file is started. When the rename fails the file goes on growing
// rather than losing lines.
void keepWithinBound(LogState& s, size_t size)
{
    if (!s.bounded || s.written == 0 || s.written + size <= s.limit)
        return;
    const std::string old = s.openPath + ".1";
    if (::rename(s.openPath.c_str(), old.c_str()) != 0) {
        s.bounded = false;
        return;
    }
    ::close(s.fd);
    s.fd = -1;
    s.ownsFd = false;
    openDestination(s);
}

std::string timestamp()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local {};
    localtime_r(&ts.tv_sec, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ts.tv_nsec / 1'000'000);
    return buffer;
}

}

std::string defaultLogPath()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // Relative values are invalid and ignored, as the base directory rules say.
    if (stateHome && *stateHome == '/')
        return std::string(stateHome) + "/lumivane/lumivane.log";
    const char* home = std::getenv("HOME");
    std::string base = (home && *home) ? home : ".";
    return base + "/.local/state/lumivane/lumivane.log";
}

void log(std::string_view text)
{
    std::string line = timestamp();
    line += " [";
    line += Thread::currentName();
    line += "] ";
    line += text;
    line += '\n';

    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (auto* capture : s.captures)
        capture->emplace_back(text);
    openDestination(s);
    keepWithinBound(s, line.size());
    writeAll(s.fd, line.data(), line.size());
    if (s.bounded)
        s.written += line.size();
}

void logf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (size > 0) {
        text.resize(static_cast<size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(size));
    }
    va_end(args);
    log(text);
}

void setLogFile(const std::string& path)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.ownsFd && s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.ownsFd = false;
    s.bounded = false;
    s.path = path;
}

void setLogFileLimit(size_t bytes)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.limit = bytes;
}

LogCapture::LogCapture()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(&lines_);
}

LogCapture::~LogCapture()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::erase(s.captures, &lines_);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(state().mutex);
    return lines_;
}

bool LogCapture::contains(std::string_view fragment) const
{
    std::lock_guard lock(state().mutex);
    for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

}
