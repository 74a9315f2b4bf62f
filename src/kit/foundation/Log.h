#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The debug log: plain lines, no levels, never shown to the user. Thread-safe. By default
// lines go to a file under $XDG_STATE_HOME/lumivane/ (else ~/.local/state/lumivane/); the
// program may send them to standard error ("-") or another file. Tests capture them.
void log(std::string_view line);
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "-" is standard error; an empty path restores the default file.
void setLogFile(const std::string& path);
// The default log file's path (created on first write).
std::string defaultLogPath();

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
