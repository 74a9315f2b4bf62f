#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kit {

// The user-defaults store: key/value settings in named domains, one JSON object per
// domain in `<directory>/<domain>.json`. The application domain (the bundle identifier)
// holds the program's own settings; other persistent domains (another program's
// preferences) are read and replaced whole.
//
// A domain is read from disk once, at first use; set...() changes memory only and
// synchronize() writes every changed domain. A save re-reads the file and applies only
// the keys changed here, so keys written meanwhile by someone else are kept. A missing,
// unreadable or corrupt file reads as an empty domain with one log line; a corrupt file
// is renamed to `<domain>.json.corrupt` before the first save replaces it. Files are
// written atomically. Thread-safe.
class UserDefaults {
public:
    using json = nlohmann::json;

    UserDefaults(std::filesystem::path directory, std::string applicationDomain);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process's store, in storageDirectory() for applicationDomain().
    static UserDefaults& standardUserDefaults();
    // Both settings are meant for start-up, before the first use of the store; changing one
    // later makes the standard store forget what it read and what was not synchronized.
    static void setStorageDirectory(std::filesystem::path);
    static std::filesystem::path storageDirectory(); // default $XDG_CONFIG_HOME/lumivane, else ~/.config/lumivane
    static void setApplicationDomain(std::string);
    static std::string applicationDomain(); // default "lumivane"

    // Reads of the application domain. A number converts to an integer (truncating) and
    // a boolean to 1/0; a string converts by its leading number ("42abc" is 42); anything
    // else, or a missing key, is 0.
    long integerForKey(std::string_view key) const;
    // true/false; a number is true when non-zero; a string is true when it starts with
    // Y, y, T or t or is a non-zero number (as boolValue); missing is false.
    bool boolForKey(std::string_view key) const;
    // Any stored value; nullopt when missing (presence test).
    std::optional<json> objectForKey(std::string_view key) const;
    // A string as stored; a number as its decimal text, a boolean as "1"/"0"; nullopt for
    // a missing key, an array or an object.
    std::optional<std::string> stringForKey(std::string_view key) const;

    void setInteger(std::string_view key, long value);
    void setBool(std::string_view key, bool value);
    void setObject(std::string_view key, json value);
    void setString(std::string_view key, std::string value);
    void removeObjectForKey(std::string_view key);

    // Writes every domain changed since the last save; the data is on disk when it returns.
    // Returns false (and logs why) when a domain could not be written.
    bool synchronize();

    // A whole domain as a JSON object; nullopt when it does not exist or cannot be read.
    std::optional<json> persistentDomainForName(std::string_view name) const;
    // Replaces a domain (not a JSON object: ignored and logged); written at synchronize().
    void setPersistentDomain(json domain, std::string_view name);
    void removePersistentDomainForName(std::string_view name);

    // Forgets everything read and every change not yet synchronized.
    void reset();
    void setDirectory(std::filesystem::path directory, std::string applicationDomain);
    std::filesystem::path domainPath(std::string_view name) const;

private:
    struct Domain {
        json values = json::object();
        bool exists = false; // a file was read, or the domain was written here
        bool corrupt = false; // the file on disk could not be parsed
        bool replaced = false; // written whole (setPersistentDomain / remove)
        bool removed = false; // to be deleted from disk
        std::set<std::string, std::less<>> changedKeys;
    };

    Domain& domain(std::string_view name) const; // reads it on first use; lock held
    Domain readDomain(std::string_view name, bool quiet) const; // lock held
    std::filesystem::path pathLocked(std::string_view name) const;
    static std::filesystem::path storageDirectoryLocked();
    bool save(const std::string& name, Domain&);
    const json* find(std::string_view key) const; // lock held
    void setValue(std::string_view key, std::optional<json> value);

    mutable std::mutex mutex_;
    std::filesystem::path directory_; // guarded by mutex_
    std::string applicationDomain_; // guarded by mutex_
    mutable std::map<std::string, Domain, std::less<>> domains_; // guarded by mutex_
};

// The text conversions of a defaults string: the leading decimal number (after spaces and
// an optional sign, clamped to int; none is 0), and true for text starting with Y, y, T
// or t or for a non-zero number. nullopt converts to 0 and false.
int intValue(const std::optional<std::string>&);
int intValue(std::string_view);
bool boolValue(const std::optional<std::string>&);
bool boolValue(std::string_view);

}
