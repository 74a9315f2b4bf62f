#include "processing/CameraRoll.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "platform/PlatformGeneration.h"
#include "processing/DeleteCommand.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace lumivane {

namespace fs = std::filesystem;

namespace {

unsigned char foldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool endsWithCaseInsensitive(std::string_view name, std::string_view suffix)
{
    if (name.size() < suffix.size())
        return false;
    std::string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (foldCase(static_cast<unsigned char>(tail[i])) != foldCase(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

bool startsWithCaseInsensitive(std::string_view name, std::string_view prefix)
{
    return name.size() >= prefix.size() && endsWithCaseInsensitive(name.substr(0, prefix.size()), prefix);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of a name this program could write over: "IMG_" + the number as "%04d"
// formats it + `extension`, in any letter case (a camera roll on a FAT card folds case).
// -1 for any other name.
int writtenNameNumber(std::string_view name, std::string_view extension)
{
    constexpr std::string_view prefix = "IMG_";
    if (!startsWithCaseInsensitive(name, prefix) || !endsWithCaseInsensitive(name, extension))
        return -1;
    if (name.size() < prefix.size() + extension.size())
        return -1;
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    if (digits.size() < 4 || (digits.size() > 4 && digits.front() == '0'))
        return -1;
    if (!std::all_of(digits.begin(), digits.end(), isDigit))
        return -1;
    return photoNumberFromName(name);
}

std::string formatted(const char* format, int a, int b = 0)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

std::string homeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

// Regular files (not folders, not links to them) left behind by an interrupted atomic write.
bool isLeftoverTemporaryFile(const fs::path& path)
{
    if (!kit::FileManager::isTemporaryFileName(path.filename().string()))
        return false;
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

void removeLeftover(const fs::path& path)
{
    auto removed = kit::FileManager::defaultManager().removeItemAtPath(path);
    if (!removed)
        kit::log("camera roll: cannot remove a temporary file: " + removed.error());
    else
        kit::log("camera roll: removed the temporary file " + path.string());
}

}

int photoNumberFromName(std::string_view name)
{
    size_t underscore = name.find('_');
    if (underscore == std::string_view::npos)
        return 0;
    std::string_view piece = name.substr(underscore + 1);
    piece = piece.substr(0, piece.find('_'));
    piece = piece.substr(0, piece.find('.'));
    int number = 0;
    for (char c : piece) {
        if (!isDigit(c))
            break;
        int digit = c - '0';
        if (number > (INT_MAX - digit) / 10)
            return INT_MAX;
        number = number * 10 + digit;
    }
    return number;
}

bool caseInsensitiveLess(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return foldCase(static_cast<unsigned char>(x)) < foldCase(static_cast<unsigned char>(y));
    });
}

std::string_view lastNameInScanOrder(std::span<const std::string> names)
{
    auto last = std::max_element(names.begin(), names.end(),
        [](const std::string& a, const std::string& b) { return caseInsensitiveLess(a, b); });
    return last == names.end() ? std::string_view {} : std::string_view(*last);
}

std::optional<std::string> picturesDirFromUserDirs(std::string_view contents, std::string_view home)
{
    constexpr std::string_view key = "XDG_PICTURES_DIR";
    std::optional<std::string> result;
    while (!contents.empty()) {
        size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        contents = end == std::string_view::npos ? std::string_view {} : contents.substr(end + 1);

        size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            continue;
        line = line.substr(start);
        if (!line.starts_with(key))
            continue;
        line = line.substr(key.size());
        if (!line.starts_with("=\""))
            continue;
        line = line.substr(2);

        // The quoted value, unescaping \" \\ \$ \`; an unescaped $ or ` would need a shell.
        std::string value;
        bool closed = false;
        bool valid = true;
        size_t i = 0;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                closed = true;
                ++i;
                break;
            }
            if (c == '\\') {
                if (i + 1 >= line.size() || std::string_view("\"\\$`").find(line[i + 1]) == std::string_view::npos) {
                    valid = false;
                    break;
                }
                value += line[++i];
                continue;
            }
            if (c == '$') {
                // Only a leading $HOME, followed by "/" or the end of the value.
                std::string_view rest = line.substr(i);
                if (i != 0 || !rest.starts_with("$HOME") || (rest.size() > 5 && rest[5] != '/' && rest[5] != '"')) {
                    valid = false;
                    break;
                }
                value += home;
                i += 4;
                continue;
            }
            if (c == '`') {
                valid = false;
                break;
            }
            value += c;
        }
        if (!valid || !closed)
            continue;
        std::string_view trailing = line.substr(i);
        size_t extra = trailing.find_first_not_of(" \t\r");
        if (extra != std::string_view::npos && trailing[extra] != '#')
            continue;
        if (value.empty() || value.front() != '/')
            continue;
        // A value naming the home folder itself means the folder is disabled.
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        std::string homeTrimmed(home);
        while (homeTrimmed.size() > 1 && homeTrimmed.back() == '/')
            homeTrimmed.pop_back();
        if (value == homeTrimmed) {
            result.reset();
            continue;
        }
        result = std::move(value);
    }
    return result;
}

std::string CameraRoll::defaultMediaBasePath()
{
    std::string home = homeDirectory();
    fs::path configHome;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        configHome = xdg;
    else if (!home.empty())
        configHome = fs::path(home) / ".config";

    std::optional<std::string> pictures;
    if (!configHome.empty() && !home.empty()) {
        auto contents = kit::FileManager::defaultManager().readFile(configHome / "user-dirs.dirs");
        if (contents)
            pictures = picturesDirFromUserDirs(
                std::string_view(reinterpret_cast<const char*>(contents->data()), contents->size()), home);
    }
    if (!pictures) {
        if (home.empty()) {
            kit::log("camera roll: no home folder; using ./Lumivane");
            std::error_code error;
            fs::path here = fs::current_path(error);
            return error ? std::string("Lumivane") : (here / "Lumivane").string();
        }
        pictures = (fs::path(home) / "Pictures").string();
    }
    return (fs::path(*pictures) / "Lumivane").string();
}

CameraRoll::CameraRoll(std::string mediaBasePath)
    : mediaBasePath_(std::move(mediaBasePath))
{
}

std::string CameraRoll::shotFolderPath(int folderNumber) const
{
    return (fs::path(mediaBasePath_) / "DCIM" / formatted("%dAPPLE", folderNumber)).string();
}

std::string CameraRoll::getImagePathForIndex(int k) const
{
    return (fs::path(shotFolderPath(currentFolderNumber)) / formatted("IMG_%04d.JPG", k)).string();
}

std::string CameraRoll::getThumbPathForIndex(int k) const
{
    fs::path folder = shotFolderPath(currentFolderNumber);
    if (isOlderPlatform())
        return (folder / formatted("IMG_%04d.THM", k)).string();
    return (folder / ".MISC" / formatted("IMG_%04d.THM", k)).string();
}

std::string CameraRoll::getPosterImagePath() const
{
    return (fs::path(mediaBasePath_) / "DCIM" / ".MISC" / "PosterImage.jpg").string();
}

void CameraRoll::prepareRoot()
{
    auto& files = kit::FileManager::defaultManager();
    fs::path root = fs::path(mediaBasePath_) / "DCIM";
    if (!files.fileExistsAtPath(root)) {
        // The media folder itself may be missing on a fresh system (~/Pictures/Lumivane).
        auto created = files.createDirectory(root, true);
        if (!created)
            kit::log("camera roll: " + created.error());
    }
    // The poster's folder may hold what an interrupted poster write left behind.
    fs::path rootMisc = root / ".MISC";
    if (auto names = files.contentsOfDirectory(rootMisc)) {
        for (const auto& name : *names) {
            if (isLeftoverTemporaryFile(rootMisc / name))
                removeLeftover(rootMisc / name);
        }
    }
}

void CameraRoll::initializeSavingVariables()
{
    prepareRoot();
    nextImageNumber = getNextFileNumberFromPhotoLibrary();
    checkWritable();
    initialized_ = true;
}

bool CameraRoll::rescan()
{
    prepareRoot();
    int next = getNextFileNumberFromPhotoLibrary();
    int current = nextImageNumber.load();
    while (current < next && !nextImageNumber.compare_exchange_weak(current, next)) { }
    return checkWritable();
}

std::string CameraRoll::savingProblem() const
{
    std::lock_guard lock(problemMutex_);
    return savingProblem_;
}

void CameraRoll::setSavingProblem(std::string problem)
{
    {
        std::lock_guard lock(problemMutex_);
        if (problem == savingProblem_)
            return;
        savingProblem_ = problem;
    }
    bool wasWritable = writable_.exchange(problem.empty());
    if (!problem.empty()) {
        // The person at the terminal hears of it once per change, not once per refused press.
        std::string line = "pictures cannot be saved in " + mediaBasePath_ + ": " + problem;
        kit::log("camera roll: " + line);
        std::fprintf(stderr, "%s\n", line.c_str());
    } else if (!wasWritable) {
        std::string line = "pictures can be saved in " + mediaBasePath_ + " again";
        kit::log("camera roll: " + line);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (savingStateHandler_)
        savingStateHandler_();
}

bool CameraRoll::checkWritable()
{
    if (full_) {
        // The full roll's own sign says it; no folder exists to try.
        setSavingProblem({});
        return false;
    }
    auto& files = kit::FileManager::defaultManager();
    fs::path folder = shotFolderPath(currentFolderNumber);
    bool isDirectory = false;
    if (!files.fileExistsAtPath(folder, &isDirectory) || !isDirectory) {
        auto created = files.createDirectory(folder, true);
        if (!created) {
            setSavingProblem(created.error());
            return false;
        }
    }
    // A file made and removed again: permissions, a read-only mount, no inodes left. Its
    // name is a temporary file's, so that the scan removes it should it be left behind.
    std::string probe = (folder / ".probe.tmp-XXXXXX").string();
    int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0) {
        setSavingProblem("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    ::close(descriptor);
    ::unlink(probe.c_str());

    struct statvfs space { };
    if (::statvfs(folder.c_str(), &space) == 0) {
        // Blocks kept for the superuser are writable by the superuser only.
        uint64_t blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
        uint64_t freeBytes = blocks * uint64_t(space.f_frsize);
        if (freeBytes < minimumFreeBytes) {
            setSavingProblem("the disk is full (" + std::to_string(freeBytes / 1024) + " KB free)");
            return false;
        }
    }
    setSavingProblem({});
    return true;
}

void CameraRoll::noteWriteFailure(const std::string& reason)
{
    setSavingProblem(reason.empty() ? std::string("a shot's file could not be written") : reason);
}

int CameraRoll::getNextFileNumberFromPhotoLibrary()
{
    auto& files = kit::FileManager::defaultManager();
    const bool older = isOlderPlatform();
    full_ = false;
    for (int folderNumber = firstFolderNumber; folderNumber <= lastFolderNumber; ++folderNumber) {
        currentFolderNumber = folderNumber;
        fs::path folder = shotFolderPath(folderNumber);
        if (!files.fileExistsAtPath(folder)) {
            auto created = files.createDirectory(folder, false);
            if (!created)
                kit::log("camera roll: " + created.error());
        }

        std::vector<std::string> names { "IMG_000" };
        // The highest number among the names a new shot could be written over.
        int highestWritten = 0;
        auto entries = files.contentsOfDirectoryRecursive(folder);
        if (entries) {
            for (const auto& entry : *entries) {
                if (isLeftoverTemporaryFile(folder / entry)) {
                    removeLeftover(folder / entry);
                    continue;
                }
                if (endsWithCaseInsensitive(entry, ".JPG"))
                    names.push_back(entry);
                std::string_view name(entry);
                int written = writtenNameNumber(name, ".JPG");
                if (written < 0 && older)
                    written = writtenNameNumber(name, ".THM");
                if (written < 0 && !older && startsWithCaseInsensitive(name, ".MISC/"))
                    written = writtenNameNumber(name.substr(6), ".THM");
                highestWritten = std::max(highestWritten, written);
            }
        }

        int number = photoNumberFromName(lastNameInScanOrder(names));
        if (number < maxImageNumber && highestWritten < maxImageNumber) {
            int next = std::max(number, highestWritten) + 1;
            if (!older)
                createMiscFolders(folderNumber);
            return next;
        }
    }
    // Every folder is full. The number names a folder that is never created, so that no
    // path of this run can land in an existing folder.
    currentFolderNumber = lastFolderNumber + 1;
    full_ = true;
    kit::log("camera roll: every folder up to 999APPLE is full; no shot can be saved");
    std::fprintf(
        stderr, "pictures cannot be saved in %s: every shot folder up to 999APPLE is full\n", mediaBasePath_.c_str());
    return 1;
}

void CameraRoll::createMiscFolders(int folderNumber)
{
    auto& files = kit::FileManager::defaultManager();
    for (const fs::path& misc :
        { fs::path(shotFolderPath(folderNumber)) / ".MISC", fs::path(mediaBasePath_) / "DCIM" / ".MISC" }) {
        if (files.fileExistsAtPath(misc))
            continue;
        auto created = files.createDirectory(misc, true);
        if (!created)
            kit::log("camera roll: " + created.error());
    }
}

bool CameraRoll::ensureFoldersForWrite()
{
    if (full_)
        return false;
    int folderNumber = currentFolderNumber;
    auto& files = kit::FileManager::defaultManager();
    fs::path folder = shotFolderPath(folderNumber);
    bool isDirectory = false;
    if (!files.fileExistsAtPath(folder, &isDirectory) || !isDirectory) {
        auto created = files.createDirectory(folder, true);
        if (!created) {
            kit::log("camera roll: " + created.error());
            noteWriteFailure(created.error());
            return false;
        }
    }
    if (!isOlderPlatform())
        createMiscFolders(folderNumber);
    return true;
}

void CameraRoll::deleteImages(const DeleteCommand& command)
{
    for (const auto& path : command.pathArray())
        deleteFile(path);
}

void CameraRoll::deleteFile(const std::string& path)
{
    // Already gone or never written: nothing to do, and the next path is still tried.
    (void)kit::FileManager::defaultManager().removeItemAtPath(path);
}

}
