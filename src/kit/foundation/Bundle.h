#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The application's resources: interface files, images, string tables and help pages in
// one folder, with per-language folders `<lang>.lproj` inside it. The folder is, in this
// order: setResourceDirectory(), $LUMIVANE_RESOURCES, `<exe dir>/../share/lumivane` (an
// installed program), `<exe dir>/resources`, the source tree's resources/ (a build tree).
//
// Images the build renders (from the SVG sources in the source tree) live in a second
// folder of the same layout, the built resources: `pathForResource` looks in it after the
// resources folder. It is setBuiltResourceDirectory(), else the build tree's folder this
// program was compiled for, when it exists, except for an installed program, whose one
// folder holds both.
//
// The language comes from setPreferredLanguage() (the command line), else from
// LANGUAGE (its first entry), LC_ALL, LC_MESSAGES or LANG; lookups try that language,
// its region-less form, then "en", then "Base.lproj" and the top folder. Thread-safe.
class Bundle {
public:
    using json = nlohmann::json;

    explicit Bundle(std::filesystem::path resourceDirectory = {});
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    static Bundle& mainBundle();

    // An empty path returns to the automatic choice. Forgets cached tables.
    void setResourceDirectory(std::filesystem::path);
    std::filesystem::path resourcePath() const;
    // nullopt returns to the automatic choice; an empty path turns the second folder off.
    void setBuiltResourceDirectory(std::optional<std::filesystem::path>);
    // Empty when there is none (or it is the resources folder itself).
    std::filesystem::path builtResourcePath() const;

    // A language code ("ja", "zh-Hans", "pt_BR", "de_DE.UTF-8"); empty returns to the
    // environment's. Forgets cached tables.
    void setPreferredLanguage(std::string code);
    // Whether texts exist in the language a code names: English (the texts' own language)
    // or a `<lang>.lproj` folder for one of the code's candidates in the resources.
    bool hasLocalization(std::string_view code) const;
    // The .lproj folder names tried, most preferred first (without "Base").
    std::vector<std::string> languageSearchList() const;

    // `name` with `type` as its extension (a leading dot is allowed; when `type` is
    // empty, `name` is the whole file name), in `subdirectory` of the resources: first in
    // each language's folder, then in the top folder. nullopt when no file is there.
    std::optional<std::filesystem::path> pathForResource(
        std::string_view name, std::string_view type, std::string_view subdirectory = {}) const;

    // The text of `key` in `table`.strings, looked up per key through the languages. A
    // key no table holds gives `value`, or the key itself when `value` is empty (the
    // application passes "" and shows the key). A malformed table is logged once and
    // reads as empty.
    std::string localizedString(
        std::string_view key, std::string_view value, std::string_view table = "Localizable") const;

    // Info.json in the resources folder, an object; empty when missing or malformed.
    json infoDictionary() const;
    std::optional<json> objectForInfoDictionaryKey(std::string_view key) const;
    // "CFBundleIdentifier" of the info dictionary; empty when not set.
    std::string bundleIdentifier() const;

    // The language folders tried for a language code, before "en".
    static std::vector<std::string> languageCandidates(std::string_view code);
    // The user's language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG);
    // empty for "C", "POSIX" or nothing set.
    static std::string environmentLanguage();

private:
    std::filesystem::path resolveResourceDirectory() const;
    std::filesystem::path resolveBuiltDirectory() const; // lock held
    std::vector<std::string> searchFolders() const; // lock held: the .lproj names, then "Base", then ""
    const std::map<std::string, std::string>& table(const std::string& folder, std::string_view table) const;

    mutable std::mutex mutex_;
    std::filesystem::path explicitDirectory_; // guarded by mutex_
    mutable std::optional<std::filesystem::path> directory_; // guarded by mutex_
    mutable bool resolvedInstalled_ { false }; // directory_ is an installed program's; guarded
    std::optional<std::filesystem::path> explicitBuiltDirectory_; // guarded by mutex_
    std::string preferredLanguage_; // guarded by mutex_
    mutable std::map<std::string, std::map<std::string, std::string>> tables_; // "<folder>/<table>"; guarded
    mutable std::optional<json> info_; // guarded by mutex_
};

}
