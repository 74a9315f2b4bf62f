#include "kit/foundation/Bundle.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/StringsTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kit {

namespace {

bool isDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::string lowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

void addUnique(std::vector<std::string>& list, std::string value)
{
    if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(std::move(value));
}

// Older resource folders name languages in English.
std::string_view legacyLanguageName(std::string_view language)
{
    static const std::pair<std::string_view, std::string_view> names[] = {
        { "en", "English" },
        { "fr", "French" },
        { "de", "German" },
        { "ja", "Japanese" },
        { "es", "Spanish" },
        { "it", "Italian" },
        { "nl", "Dutch" },
    };
    for (const auto& [code, name] : names) {
        if (code == language)
            return name;
    }
    return {};
}

}

Bundle::Bundle(std::filesystem::path resourceDirectory)
    : explicitDirectory_(std::move(resourceDirectory))
{
}

Bundle& Bundle::mainBundle()
{
    static Bundle bundle;
    return bundle;
}

void Bundle::setResourceDirectory(std::filesystem::path directory)
{
    std::lock_guard lock(mutex_);
    explicitDirectory_ = std::move(directory);
    directory_.reset();
    tables_.clear();
    info_.reset();
}

std::filesystem::path Bundle::resolveResourceDirectory() const
{
    resolvedInstalled_ = false;
    if (!explicitDirectory_.empty())
        return explicitDirectory_;
    const char* fromEnvironment = std::getenv("LUMIVANE_RESOURCES");
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto folder = executable.parent_path();
        auto installed = (folder / ".." / "share" / "lumivane").lexically_normal();
        if (isDirectory(installed)) {
            resolvedInstalled_ = true;
            log("bundle: resources in " + installed.string());
            return installed;
        }
        if (isDirectory(folder / "resources"))
            return folder / "resources";
    }
#ifdef LUMIVANE_SOURCE_RESOURCES
    if (isDirectory(LUMIVANE_SOURCE_RESOURCES))
        return LUMIVANE_SOURCE_RESOURCES;
#endif
    log("bundle: no resources folder found");
    return {};
}

std::filesystem::path Bundle::resourcePath() const
{
    std::lock_guard lock(mutex_);
    if (!directory_)
        directory_ = resolveResourceDirectory();
    return *directory_;
}

void Bundle::setBuiltResourceDirectory(std::optional<std::filesystem::path> directory)
{
    std::lock_guard lock(mutex_);
    explicitBuiltDirectory_ = std::move(directory);
}

std::filesystem::path Bundle::resolveBuiltDirectory() const
{
    std::filesystem::path built;
    if (explicitBuiltDirectory_)
        built = *explicitBuiltDirectory_;
    if (!directory_)
        directory_ = resolveResourceDirectory();
#ifdef LUMIVANE_BUILT_RESOURCES
    // An installed program has its rendered images in its own folder, not in a build tree.
    if (!explicitBuiltDirectory_ && !resolvedInstalled_ && isDirectory(LUMIVANE_BUILT_RESOURCES))
        built = LUMIVANE_BUILT_RESOURCES;
#endif
    if (built.empty())
        return {};
    std::error_code error;
    if (!directory_->empty() && std::filesystem::equivalent(built, *directory_, error))
        return {};
    return built;
}

std::filesystem::path Bundle::builtResourcePath() const
{
    std::lock_guard lock(mutex_);
    return resolveBuiltDirectory();
}

void Bundle::setPreferredLanguage(std::string code)
{
    std::lock_guard lock(mutex_);
    preferredLanguage_ = std::move(code);
}

std::string Bundle::environmentLanguage()
{
    auto normalized = [](std::string_view value) -> std::string {
        std::string code(value.substr(0, value.find_first_of(".@")));
        if (code == "C" || code == "POSIX")
            return {};
        return code;
    };
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list = language;
        auto first = normalized(list.substr(0, list.find(':')));
        if (!first.empty())
            return first;
    }
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (value && *value)
            return normalized(value);
    }
    return {};
}

std::vector<std::string> Bundle::languageCandidates(std::string_view rawCode)
{
    std::string code(rawCode.substr(0, rawCode.find_first_of(".@")));
    std::vector<std::string> out;
    if (code.empty() || code == "C" || code == "POSIX")
        return out;
    size_t separator = code.find_first_of("_-");
    std::string language = lowercase(code.substr(0, separator));
    std::string rest = separator == std::string::npos ? std::string() : code.substr(separator + 1);

    if (language == "zh") {
        std::string region = lowercase(rest);
        bool traditional = region == "tw" || region == "hk" || region == "mo" || region.starts_with("hant");
        bool simplified = region == "cn" || region == "sg" || region.starts_with("hans");
        if (traditional)
            addUnique(out, "zh-Hant");
        else if (simplified || region.empty())
            addUnique(out, "zh-Hans");
    }
    addUnique(out, code);
    if (!rest.empty()) {
        addUnique(out, language + "_" + rest);
        addUnique(out, language + "-" + rest);
    }
    addUnique(out, language);
    addUnique(out, std::string(legacyLanguageName(language)));
    return out;
}

std::vector<std::string> Bundle::searchFolders() const
{
    std::string code = preferredLanguage_.empty() ? environmentLanguage() : preferredLanguage_;
    std::vector<std::string> folders;
    for (auto& candidate : languageCandidates(code))
        addUnique(folders, candidate + ".lproj");
    for (auto& candidate : languageCandidates("en"))
        addUnique(folders, candidate + ".lproj");
    folders.push_back("Base.lproj");
    folders.push_back("");
    return folders;
}

bool Bundle::hasLocalization(std::string_view code) const
{
    auto candidates = languageCandidates(code);
    if (std::find(candidates.begin(), candidates.end(), "en") != candidates.end())
        return true;
    auto root = resourcePath();
    if (root.empty())
        return false;
    bool isDirectory = false;
    for (const auto& candidate : candidates) {
        if (FileManager::defaultManager().fileExistsAtPath(root / (candidate + ".lproj"), &isDirectory) && isDirectory)
            return true;
    }
    return false;
}

std::vector<std::string> Bundle::languageSearchList() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& folder : searchFolders()) {
        if (folder.ends_with(".lproj") && folder != "Base.lproj")
            out.push_back(folder.substr(0, folder.size() - 6));
    }
    return out;
}

std::optional<std::filesystem::path> Bundle::pathForResource(
    std::string_view name, std::string_view type, std::string_view subdirectory) const
{
    std::string file(name);
    if (!type.empty()) {
        if (type.front() == '.')
            type.remove_prefix(1);
        file += ".";
        file += type;
    }
    if (file.empty())
        return std::nullopt;
    auto root = resourcePath();
    std::vector<std::string> folders;
    std::filesystem::path built;
    {
        std::lock_guard lock(mutex_);
        folders = searchFolders();
        built = resolveBuiltDirectory();
    }
    if (root.empty() && built.empty())
        return std::nullopt;
    auto& files = FileManager::defaultManager();
    for (const auto& folder : folders) {
        for (const auto* base : { &root, &built }) {
            if (base->empty())
                continue;
            auto path = *base / folder / subdirectory / file;
            if (folder.empty())
                path = *base / subdirectory / file;
            if (files.fileExistsAtPath(path))
                return path.lexically_normal();
        }
    }
    return std::nullopt;
}

const std::map<std::string, std::string>& Bundle::table(const std::string& folder, std::string_view name) const
{
    std::string cacheKey = folder + "/" + std::string(name);
    auto it = tables_.find(cacheKey);
    if (it != tables_.end())
        return it->second;
    auto& entries = tables_[cacheKey];
    if (!directory_)
        directory_ = resolveResourceDirectory();
    if (directory_->empty())
        return entries;
    auto path = *directory_ / folder / (std::string(name) + ".strings");
    auto& files = FileManager::defaultManager();
    if (!files.fileExistsAtPath(path))
        return entries;
    auto data = files.readFile(path);
    if (!data) {
        log("bundle: " + data.error());
        return entries;
    }
    auto parsed = parseStringsTable(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!parsed) {
        log("bundle: " + path.string() + ": " + parsed.error() + "; the table reads as empty");
        return entries;
    }
    entries = parsed.releaseValue();
    return entries;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view tableName) const
{
    if (tableName.empty())
        tableName = "Localizable";
    std::lock_guard lock(mutex_);
    for (const auto& folder : searchFolders()) {
        const auto& entries = table(folder, tableName);
        auto it = entries.find(std::string(key));
        if (it != entries.end())
            return it->second;
    }
    return std::string(value.empty() ? key : value);
}

nlohmann::json Bundle::infoDictionary() const
{
    std::lock_guard lock(mutex_);
    if (info_)
        return *info_;
    info_ = json::object();
    if (!directory_)
        directory_ = resolveResourceDirectory();
    if (directory_->empty())
        return *info_;
    auto path = *directory_ / "Info.json";
    auto& files = FileManager::defaultManager();
    if (!files.fileExistsAtPath(path))
        return *info_;
    auto data = files.readFile(path);
    if (!data) {
        log("bundle: " + data.error());
        return *info_;
    }
    auto parsed = json::parse(data->begin(), data->end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        log("bundle: " + path.string() + " is not a JSON object");
        return *info_;
    }
    info_ = std::move(parsed);
    return *info_;
}

std::optional<nlohmann::json> Bundle::objectForInfoDictionaryKey(std::string_view key) const
{
    auto info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end())
        return std::nullopt;
    return *it;
}

std::string Bundle::bundleIdentifier() const
{
    auto identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (!identifier || !identifier->is_string())
        return {};
    return identifier->get<std::string>();
}

}
