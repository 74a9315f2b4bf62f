#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// The usage-analytics reporter: writes the application's events, one JSON object a line
// ({"time": ISO 8601 UTC, "app": code, "event": name}), to a local file. Nothing is sent
// anywhere. The file is $XDG_STATE_HOME/lumivane/usage.jsonl, else
// ~/.local/state/lumivane/usage.jsonl. The file is kept to a bound: an event that would
// take it past the bound first renames it to "usage.jsonl.1" (replacing the older one). A
// file that cannot be written is logged once and the events are dropped. Main thread only.
class UsageReporter {
public:
    static UsageReporter& shared();
    // Gives the shared reporter a fresh state: not started, the default file. For tests.
    static void resetShared();
    static constexpr uintmax_t defaultFileLimit = uintmax_t(1) << 20;
    // `path` empty: the default file, resolved when the reporter starts. `fileLimit` is the
    // file's bound in bytes.
    explicit UsageReporter(std::filesystem::path path = {}, uintmax_t fileLimit = defaultFileLimit);

    // Starts a session for the application's code and records "Start". Events before
    // start() or after end() are ignored.
    void start(std::string_view appCode);
    void event(std::string_view name);
    // Records "End" and closes the session.
    void end();

    bool isStarted() const { return appCode_.has_value(); }
    std::filesystem::path path() const;
    static std::filesystem::path defaultPath();

private:
    void write(std::string_view event);

    std::filesystem::path path_;
    uintmax_t fileLimit_;
    std::optional<std::string> appCode_;
    bool reportedFailure_ { false };
};

}
