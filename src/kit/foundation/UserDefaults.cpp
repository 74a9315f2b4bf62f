#include "kit/foundation/UserDefaults.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kit {

namespace {

struct StandardSettings {
    std::mutex mutex;
    std::filesystem::path directory; // empty: the default
    std::string applicationDomain = "lumivane";
    std::unique_ptr<UserDefaults> standard;
};

StandardSettings& standardSettings()
{
    static StandardSettings settings;
    return settings;
}

std::filesystem::path defaultStorageDirectory()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::filesystem::path(config) / "lumivane";
    const char* home = std::getenv("HOME");
    return std::filesystem::path((home && *home) ? home : ".") / ".config" / "lumivane";
}

// The leading decimal number of a text, after white space and an optional sign, clamped
// to the range of long; 0 when there is none.
long leadingNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    bool overflow = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        if (value > (LONG_MAX - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    if (overflow)
        return negative ? LONG_MIN : LONG_MAX;
    return negative ? -value : value;
}

std::string numberText(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return std::to_string(value.get<unsigned long long>());
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
    if (error != std::errc {})
        return "0";
    return std::string(buffer, end);
}

}

int intValue(std::string_view text)
{
    long value = leadingNumber(text);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

int intValue(const std::optional<std::string>& text)
{
    return text ? intValue(std::string_view(*text)) : 0;
}

bool boolValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == text.size())
        return false;
    char first = text[i];
    if (first == 'Y' || first == 'y' || first == 'T' || first == 't')
        return true;
    if (first == '+' || first == '-')
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

bool boolValue(const std::optional<std::string>& text)
{
    return text && boolValue(std::string_view(*text));
}

UserDefaults::UserDefaults(std::filesystem::path directory, std::string applicationDomain)
    : directory_(std::move(directory))
    , applicationDomain_(std::move(applicationDomain))
{
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    auto& settings = standardSettings();
    std::lock_guard lock(settings.mutex);
    if (!settings.standard) {
        auto directory = settings.directory.empty() ? defaultStorageDirectory() : settings.directory;
        settings.standard = std::make_unique<UserDefaults>(directory, settings.applicationDomain);
    }
    return *settings.standard;
}

void UserDefaults::setStorageDirectory(std::filesystem::path directory)
{
    auto& settings = standardSettings();
    std::lock_guard lock(settings.mutex);
    settings.directory = std::move(directory);
    if (settings.standard)
        settings.standard->setDirectory(storageDirectoryLocked(), settings.applicationDomain);
}

std::filesystem::path UserDefaults::storageDirectory()
{
    auto& settings = standardSettings();
    std::lock_guard lock(settings.mutex);
    return storageDirectoryLocked();
}

std::filesystem::path UserDefaults::storageDirectoryLocked()
{
    auto& settings = standardSettings();
    return settings.directory.empty() ? defaultStorageDirectory() : settings.directory;
}

void UserDefaults::setApplicationDomain(std::string name)
{
    auto& settings = standardSettings();
    std::lock_guard lock(settings.mutex);
    settings.applicationDomain = std::move(name);
    if (settings.standard)
        settings.standard->setDirectory(storageDirectoryLocked(), settings.applicationDomain);
}

std::string UserDefaults::applicationDomain()
{
    auto& settings = standardSettings();
    std::lock_guard lock(settings.mutex);
    return settings.applicationDomain;
}

void UserDefaults::setDirectory(std::filesystem::path directory, std::string applicationDomain)
{
    std::lock_guard lock(mutex_);
    directory_ = std::move(directory);
    applicationDomain_ = std::move(applicationDomain);
    domains_.clear();
}

void UserDefaults::reset()
{
    std::lock_guard lock(mutex_);
    domains_.clear();
}

std::filesystem::path UserDefaults::domainPath(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    return pathLocked(name);
}

std::filesystem::path UserDefaults::pathLocked(std::string_view name) const
{
    return directory_ / (std::string(name) + ".json");
}

UserDefaults::Domain UserDefaults::readDomain(std::string_view name, bool quiet) const
{
    Domain result;
    auto path = pathLocked(name);
    auto& files = FileManager::defaultManager();
    if (!files.fileExistsAtPath(path)) {
        if (!quiet)
            log("defaults: no file " + path.string() + " yet; the domain starts empty");
        return result;
    }
    auto data = files.readFile(path);
    if (!data) {
        if (!quiet)
            log("defaults: " + data.error() + "; the domain reads as empty");
        return result;
    }
    auto parsed = json::parse(data->begin(), data->end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        if (!quiet)
            log("defaults: " + path.string() + " is not a JSON object; the domain reads as empty");
        result.corrupt = true;
        return result;
    }
    result.values = std::move(parsed);
    result.exists = true;
    return result;
}

UserDefaults::Domain& UserDefaults::domain(std::string_view name) const
{
    auto it = domains_.find(name);
    if (it == domains_.end())
        it = domains_.emplace(std::string(name), readDomain(name, false)).first;
    return it->second;
}

const nlohmann::json* UserDefaults::find(std::string_view key) const
{
    const auto& values = domain(applicationDomain_).values;
    auto it = values.find(key);
    return it == values.end() ? nullptr : &*it;
}

long UserDefaults::integerForKey(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const json* value = find(key);
    if (!value)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number_unsigned())
        return static_cast<long>(std::min<unsigned long long>(value->get<unsigned long long>(), LONG_MAX));
    if (value->is_number_integer())
        return value->get<long>();
    if (value->is_number_float()) {
        double number = value->get<double>();
        if (std::isnan(number))
            return 0;
        if (number >= static_cast<double>(LONG_MAX))
            return LONG_MAX;
        if (number <= static_cast<double>(LONG_MIN))
            return LONG_MIN;
        return static_cast<long>(number);
    }
    if (value->is_string())
        return leadingNumber(value->get_ref<const std::string&>());
    return 0;
}

bool UserDefaults::boolForKey(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const json* value = find(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string())
        return boolValue(std::string_view(value->get_ref<const std::string&>()));
    return false;
}

std::optional<nlohmann::json> UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const json* value = find(key);
    if (!value)
        return std::nullopt;
    return *value;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const json* value = find(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_boolean())
        return std::string(value->get<bool>() ? "1" : "0");
    if (value->is_number())
        return numberText(*value);
    return std::nullopt;
}

void UserDefaults::setValue(std::string_view key, std::optional<json> value)
{
    std::lock_guard lock(mutex_);
    Domain& d = domain(applicationDomain_);
    if (d.removed) {
        // The domain was to be deleted: it is written whole from now on.
        d.removed = false;
        d.replaced = true;
    }
    if (value) {
        d.values[std::string(key)] = std::move(*value);
        d.exists = true;
    } else {
        d.values.erase(std::string(key));
    }
    d.changedKeys.emplace(key);
}

void UserDefaults::setInteger(std::string_view key, long value)
{
    setValue(key, json(value));
}

void UserDefaults::setBool(std::string_view key, bool value)
{
    setValue(key, json(value));
}

void UserDefaults::setObject(std::string_view key, json value)
{
    setValue(key, std::move(value));
}

void UserDefaults::setString(std::string_view key, std::string value)
{
    setValue(key, json(std::move(value)));
}

void UserDefaults::removeObjectForKey(std::string_view key)
{
    setValue(key, std::nullopt);
}

std::optional<nlohmann::json> UserDefaults::persistentDomainForName(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    const Domain& d = domain(name);
    if (!d.exists || d.removed)
        return std::nullopt;
    return d.values;
}

void UserDefaults::setPersistentDomain(json values, std::string_view name)
{
    if (!values.is_object()) {
        log("defaults: a persistent domain must be a JSON object; " + std::string(name) + " left unchanged");
        return;
    }
    std::lock_guard lock(mutex_);
    Domain& d = domain(name);
    d.values = std::move(values);
    d.exists = true;
    d.replaced = true;
    d.removed = false;
    d.changedKeys.clear();
}

void UserDefaults::removePersistentDomainForName(std::string_view name)
{
    std::lock_guard lock(mutex_);
    Domain& d = domain(name);
    d.values = json::object();
    d.exists = false;
    d.replaced = false;
    d.removed = true;
    d.changedKeys.clear();
}

bool UserDefaults::save(const std::string& name, Domain& d)
{
    auto& files = FileManager::defaultManager();
    auto path = pathLocked(name);

    if (d.removed) {
        if (files.fileExistsAtPath(path)) {
            auto removed = files.removeItemAtPath(path);
            if (!removed) {
                log("defaults: " + removed.error());
                return false;
            }
        }
        d.removed = false;
        return true;
    }

    auto created = files.createDirectory(directory_, true);
    if (!created) {
        log("defaults: " + created.error());
        return false;
    }

    // Merge onto what is on disk now, so that keys this process did not change survive.
    Domain onDisk = readDomain(name, true);
    if (onDisk.corrupt) {
        auto aside = path;
        aside += ".corrupt";
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            log("defaults: cannot keep " + path.string() + " aside: " + std::strerror(errno));
            return false;
        }
        log("defaults: kept the unreadable " + path.string() + " as " + aside.string());
    }
    json merged;
    if (d.replaced) {
        merged = d.values;
    } else {
        merged = onDisk.values;
        for (const auto& key : d.changedKeys) {
            auto it = d.values.find(key);
            if (it != d.values.end())
                merged[key] = *it;
            else
                merged.erase(key);
        }
    }

    std::string text = merged.dump(2) + "\n";
    auto written = files.writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), AtomicWrite::Replace);
    if (!written) {
        log("defaults: " + written.error());
        return false;
    }
    d.values = std::move(merged);
    d.exists = true;
    d.corrupt = false;
    d.replaced = false;
    d.changedKeys.clear();
    return true;
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    bool ok = true;
    for (auto& [name, d] : domains_) {
        if (d.removed || d.replaced || !d.changedKeys.empty())
            ok = save(name, d) && ok;
    }
    return ok;
}

}
