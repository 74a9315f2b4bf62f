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
#include <unistd.h>

namespace kit {

namespace {

// Everything below is guarded by state().mutex.
struct LogState {
    std::mutex mutex;
    std::string path;          // empty: the default file; "-": standard error
    int fd = -1;               // the open destination, -1 until the first line
    bool ownsFd = false;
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
}

std::string timestamp()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local {};
    localtime_r(&ts.tv_sec, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
        ts.tv_nsec / 1'000'000);
    return buffer;
}

}

std::string defaultLogPath()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome && *stateHome)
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
    writeAll(s.fd, line.data(), line.size());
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
    s.path = path;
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
