#include "platform/UsageReporter.h"

#include "kit/foundation/Log.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>

namespace lumivane {

namespace {

std::string utcTimestamp()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[40];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", int(millis));
    return text;
}

}

UsageReporter& UsageReporter::shared()
{
    static UsageReporter* reporter = new UsageReporter; // used until exit
    return *reporter;
}

void UsageReporter::resetShared()
{
    shared() = UsageReporter();
}

UsageReporter::UsageReporter(std::filesystem::path path, uintmax_t fileLimit)
    : path_(std::move(path))
    , fileLimit_(fileLimit)
{
}

std::filesystem::path UsageReporter::defaultPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::filesystem::path(state) / "lumivane" / "usage.jsonl";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "state" / "lumivane" / "usage.jsonl";
}

std::filesystem::path UsageReporter::path() const
{
    return path_.empty() ? defaultPath() : path_;
}

void UsageReporter::start(std::string_view appCode)
{
    appCode_ = std::string(appCode);
    write("Start");
}

void UsageReporter::event(std::string_view name)
{
    if (!appCode_)
        return;
    write(name);
}

void UsageReporter::end()
{
    if (!appCode_)
        return;
    write("End");
    appCode_.reset();
}

void UsageReporter::write(std::string_view event)
{
    std::filesystem::path file = path();
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    nlohmann::json json = { { "time", utcTimestamp() }, { "app", *appCode_ }, { "event", std::string(event) } };
    // Invalid UTF-8 in a name must not throw: replace it.
    const std::string line = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    // A failed rename leaves the file growing rather than losing events.
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > 0 && size + line.size() > fileLimit_ && std::filesystem::is_regular_file(file, error)) {
        std::filesystem::path old = file;
        old += ".1";
        std::filesystem::rename(file, old, error);
    }
    std::ofstream out(file, std::ios::app);
    out << line;
    out.flush();
    if (!out && !reportedFailure_) {
        reportedFailure_ = true;
        kit::log("usage reporter: cannot write " + file.string() + "; usage events are dropped");
    }
}

}
