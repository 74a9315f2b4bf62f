#include "kit/foundation/FileManager.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kit {

namespace {

constexpr std::string_view temporaryMarker = ".tmp-";
constexpr size_t temporarySuffixLength = 6;

Error systemError(std::string_view what, const std::filesystem::path& path, int error)
{
    return makeError(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int close()
    {
        if (fd_ < 0)
            return 0;
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string randomSuffix()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator(std::random_device {}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string suffix;
    for (size_t i = 0; i < temporarySuffixLength; ++i)
        suffix += alphabet[pick(generator)];
    return suffix;
}

std::atomic<std::uint64_t> folderSyncs { 0 };
thread_local FolderSyncBatch* currentBatch = nullptr;

Result<void> syncFolder(const std::filesystem::path& folder)
{
    ++folderSyncs;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError("cannot open folder", folder, errno);
    FileDescriptor guard(fd);
    // Some file systems cannot sync a folder; the rename is then as durable as they allow.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return systemError("cannot sync folder", folder, errno);
    return {};
}

// "a folder", "a symbolic link", …: what a non-regular file is, for messages.
std::string kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// Moves `from` to `to` unless `to` exists.
Result<void> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    if (error == EEXIST)
        return makeError("cannot write " + to.string() + ": the file exists");
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return systemError("cannot rename into", to, error);
    // The file system refuses the flag: a hard link fails just the same when `to` exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    error = errno;
    if (error == EEXIST)
        return makeError("cannot write " + to.string() + ": the file exists");
    return systemError("cannot link into", to, error);
}

// The names in a folder, without "." and "..", in the order the folder lists them.
Result<std::vector<std::string>> folderEntryNames(const std::filesystem::path& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return systemError("cannot list folder", path, errno);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

Result<void> removeTree(const std::filesystem::path& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return systemError("cannot remove", path, errno);
    if (S_ISDIR(info.st_mode)) {
        auto names = folderEntryNames(path);
        if (!names)
            return makeError(names.error());
        for (const auto& name : *names) {
            auto result = removeTree(path / name);
            if (!result)
                return result;
        }
        if (::rmdir(path.c_str()) != 0)
            return systemError("cannot remove", path, errno);
        return {};
    }
    if (::unlink(path.c_str()) != 0)
        return systemError("cannot remove", path, errno);
    return {};
}

void listRecursive(const std::filesystem::path& folder, const std::string& prefix, std::vector<std::string>& out)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info { };
            isFolder = ::lstat((folder / name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.emplace_back(std::string(name), isFolder);
    }
    ::closedir(dir);
    for (const auto& [name, isFolder] : entries) {
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        out.push_back(relative);
        if (isFolder)
            listRecursive(folder / name, relative, out);
    }
}

}

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

bool FileManager::fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory) const
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

Result<void> FileManager::createDirectory(const std::filesystem::path& path, bool withIntermediates) const
{
    if (!withIntermediates) {
        if (::mkdir(path.c_str(), 0777) != 0)
            return systemError("cannot create folder", path, errno);
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return makeError("cannot create folder " + path.string() + ": " + error.message());
    bool isDirectory = false;
    if (!fileExistsAtPath(path, &isDirectory) || !isDirectory)
        return makeError("cannot create folder " + path.string() + ": a file is in the way");
    return {};
}

Result<std::vector<std::string>> FileManager::contentsOfDirectory(const std::filesystem::path& path) const
{
    return folderEntryNames(path);
}

Result<std::vector<std::string>> FileManager::contentsOfDirectoryRecursive(const std::filesystem::path& path) const
{
    bool isDirectory = false;
    if (!fileExistsAtPath(path, &isDirectory))
        return systemError("cannot list folder", path, ENOENT);
    if (!isDirectory)
        return systemError("cannot list folder", path, ENOTDIR);
    DIR* probe = ::opendir(path.c_str());
    if (!probe)
        return systemError("cannot list folder", path, errno);
    ::closedir(probe);
    std::vector<std::string> out;
    listRecursive(path, {}, out);
    return out;
}

Result<void> FileManager::removeItemAtPath(const std::filesystem::path& path) const
{
    return removeTree(path);
}

Result<FileAttributes> FileManager::attributesOfItemAtPath(const std::filesystem::path& path) const
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return systemError("cannot read attributes of", path, errno);
    FileAttributes attributes;
    attributes.size = static_cast<std::uint64_t>(info.st_size);
    attributes.isDirectory = S_ISDIR(info.st_mode);
    attributes.modificationDate = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return attributes;
}

Result<std::vector<std::uint8_t>> FileManager::readFile(const std::filesystem::path& path) const
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemError("cannot open", path, errno);
    FileDescriptor guard(fd);
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return systemError("cannot read", path, errno);
    if (S_ISDIR(info.st_mode))
        return systemError("cannot read", path, EISDIR);
    std::vector<std::uint8_t> data;
    if (info.st_size > 0)
        data.reserve(static_cast<size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError("cannot read", path, errno);
        }
        if (n == 0)
            break;
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

Result<void> FileManager::writeFileAtomically(
    const std::filesystem::path& path, std::span<const std::uint8_t> data, AtomicWrite mode) const
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return makeError("cannot write " + path.string() + ": not a file name");

    if (mode == AtomicWrite::ReplaceFile) {
        struct stat info { };
        if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return makeError(
                path.string() + " is " + kindOfFile(info.st_mode) + ", not a regular file; it is left as it is");
    }

    // Keep the temporary name within the file system's name limit.
    size_t room = NAME_MAX - 1 - temporaryMarker.size() - temporarySuffixLength;
    std::string stem = name.size() > room ? name.substr(0, room) : name;

    // Created with O_EXCL rather than mkstemp so that the file's mode follows the umask.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / ("." + stem + std::string(temporaryMarker) + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return systemError("cannot create a temporary file for", path, errno);
    }
    if (fd < 0)
        return systemError("cannot create a temporary file for", path, EEXIST);
    FileDescriptor guard(fd);
    auto fail = [&](Error error) -> Result<void> {
        guard.close();
        ::unlink(temporary.c_str());
        return error;
    };

    const std::uint8_t* cursor = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, cursor, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemError("cannot write", path, errno));
        }
        cursor += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(systemError("cannot sync", path, errno));
    if (guard.close() != 0)
        return fail(systemError("cannot write", path, errno));

    if (mode != AtomicWrite::NoReplace) {
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            return fail(systemError("cannot rename into", path, errno));
    } else {
        auto moved = renameNoReplace(temporary, path);
        if (!moved)
            return fail(makeError(moved.error()));
    }
    if (currentBatch) {
        currentBatch->forget(folder);
        currentBatch->folders_.push_back(folder);
        return {};
    }
    return syncFolder(folder);
}

std::uint64_t FileManager::folderSyncCount()
{
    return folderSyncs;
}

FolderSyncBatch::FolderSyncBatch()
    : outer_(currentBatch)
{
    currentBatch = this;
}

FolderSyncBatch::~FolderSyncBatch()
{
    (void)sync();
    currentBatch = outer_;
}

Result<void> FolderSyncBatch::sync()
{
    Result<void> first;
    for (const auto& folder : std::exchange(folders_, {})) {
        auto synced = syncFolder(folder);
        if (!synced && first)
            first = synced;
    }
    return first;
}

void FolderSyncBatch::forget(const std::filesystem::path& folder)
{
    std::erase(folders_, folder);
}

bool FileManager::isTemporaryFileName(std::string_view name)
{
    if (name.size() < 1 + 1 + temporaryMarker.size() + temporarySuffixLength || name.front() != '.')
        return false;
    size_t marker = name.size() - temporarySuffixLength - temporaryMarker.size();
    if (name.substr(marker, temporaryMarker.size()) != temporaryMarker)
        return false;
    for (char c : name.substr(name.size() - temporarySuffixLength)) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

}
