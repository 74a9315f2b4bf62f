#pragma once

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The debug log: plain lines ("YYYY-MM-DD HH:MM:SS.mmm [thread] text", local time), no
// levels, never shown to the user. Thread-safe. By default lines go to a file under
// $XDG_STATE_HOME/lumivane/ (else ~/.local/state/lumivane/); the program may send them to
// standard error ("-") or another file. A regular log file is kept to a bound: a line that
// would take it past the bound first renames it to "<file>.1" (replacing the older one) and
// starts a new file. Tests capture the lines.
void log(std::string_view line);
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "-" is standard error; an empty path restores the default file.
void setLogFile(const std::string& path);
// The default log file's path (created on first write).
std::string defaultLogPath();

inline constexpr size_t defaultLogFileLimit = size_t(1) << 20;
// The bound of a log file in bytes (tests make it small); at least one line is always
// written, whatever its length.
void setLogFileLimit(size_t bytes);

// Captures every line for the life of the object (tests), in addition to the file.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

private:
    std::vector<std::string> lines_; // the line texts, without time and thread; guarded by the log's mutex
};

}
