#include "kit/foundation/FileManager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <random>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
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
    int release() { return std::exchange(fd_, -1); }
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
std::atomic<std::uint64_t> fileLinks { 0 };
thread_local FolderSyncBatch* currentBatch = nullptr;
thread_local FileWriteBatch* currentWriteBatch = nullptr;
// Files up to this size are kept by a write batch, so that a later write of the same bytes
// can be linked to them.
constexpr size_t linkableSize = 64 * 1024;

// fsync on every descriptor at once, each one's errno (0 for none). Syncs made together
// share the file system's journal commit and the disk's cache flush, where one after the
// other each waits for a flush of its own, a few milliseconds on a busy disk. The syncs
// past the first run on threads of their own, which only wait for the disk; on a memory
// file system, or where no thread can be had, they run here in turn.
std::vector<int> syncTogether(const std::vector<int>& descriptors)
{
    std::vector<int> errors(descriptors.size(), 0);
    auto syncOne = [&](size_t i) { errors[i] = ::fsync(descriptors[i]) == 0 ? 0 : errno; };
    std::vector<std::thread> helpers;
    size_t started = 1; // descriptors 1 to started - 1 have a thread
    // A memory file system has nothing to wait for: no threads there.
    struct statfs kind { };
    const bool inMemory = !descriptors.empty() && ::fstatfs(descriptors[0], &kind) == 0
        && (kind.f_type == TMPFS_MAGIC || kind.f_type == RAMFS_MAGIC);
    try {
        for (; !inMemory && started < descriptors.size(); ++started)
            helpers.emplace_back(syncOne, started);
    } catch (const std::system_error&) {
    }
    for (size_t i = started; i < descriptors.size(); ++i)
        syncOne(i);
    if (!descriptors.empty())
        syncOne(0);
    for (auto& helper : helpers)
        helper.join();
    return errors;
}

// Syncs the folders together; the first error.
Result<void> syncFolders(const std::vector<std::filesystem::path>& folders)
{
    Result<void> first;
    std::vector<int> descriptors;
    std::vector<std::filesystem::path> opened;
    for (const auto& folder : folders) {
        ++folderSyncs;
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (first)
                first = systemError("cannot open folder", folder, errno);
            continue;
        }
        descriptors.push_back(fd);
        opened.push_back(folder);
    }
    std::vector<int> errors = syncTogether(descriptors);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        ::close(descriptors[i]);
        // Some file systems cannot sync a folder; the rename is then as durable as they allow.
        if (errors[i] != 0 && errors[i] != EINVAL && errors[i] != ENOTSUP && first)
            first = systemError("cannot sync folder", opened[i], errors[i]);
    }
    return first;
}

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

Result<void> moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& path, AtomicWrite mode)
{
    if (mode == AtomicWrite::NoReplace)
        return renameNoReplace(temporary, path);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return systemError("cannot rename into", path, errno);
    return {};
}

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// ".<name>.tmp-XXXXXX" in the target's folder, the name cut to keep within the limit.
std::filesystem::path temporaryNameFor(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    size_t room = NAME_MAX - 1 - temporaryMarker.size() - temporarySuffixLength;
    std::string stem = name.size() > room ? name.substr(0, room) : name;
    return folderOf(path) / ("." + stem + std::string(temporaryMarker) + randomSuffix());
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
    const std::filesystem::path folder = folderOf(path);
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return makeError("cannot write " + path.string() + ": not a file name");

    if (mode == AtomicWrite::ReplaceFile) {
        struct stat info { };
        if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return makeError(
                path.string() + " is " + kindOfFile(info.st_mode) + ", not a regular file; it is left as it is");
    }
    if (currentWriteBatch && currentWriteBatch->linkToPlaced(path, data, mode))
        return {};

    // Created with O_EXCL rather than mkstemp so that the file's mode follows the umask.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(path);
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

    if (currentWriteBatch) {
        // The disk starts on the bytes now; the sync at commit() waits for them and
        // reports what went wrong.
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        struct stat info { };
        if (::fstat(fd, &info) != 0)
            return fail(systemError("cannot write", path, errno));
        FileWriteBatch::Pending pending { path, temporary, mode, -1, std::uint64_t(info.st_dev),
            std::uint64_t(info.st_ino), {} };
        if (data.size() <= linkableSize)
            pending.bytes.assign(data.begin(), data.end());
        currentWriteBatch->pending_.push_back(std::move(pending));
        currentWriteBatch->pending_.back().fd = guard.release();
        return {};
    }

    if (::fsync(fd) != 0)
        return fail(systemError("cannot sync", path, errno));
    if (guard.close() != 0)
        return fail(systemError("cannot write", path, errno));
    if (auto moved = moveIntoPlace(temporary, path, mode); !moved)
        return fail(makeError(moved.error()));
    if (currentBatch) {
        currentBatch->forget(folder);
        currentBatch->folders_.push_back(folder);
        return {};
    }
    return syncFolder(folder);
}

FileWriteBatch::FileWriteBatch()
    : outer_(currentWriteBatch)
{
    currentWriteBatch = this;
}

FileWriteBatch::~FileWriteBatch()
{
    discard();
    currentWriteBatch = outer_;
}

void FileWriteBatch::discard()
{
    for (Pending& pending : std::exchange(pending_, {})) {
        if (pending.fd >= 0)
            ::close(pending.fd);
        ::unlink(pending.temporary.c_str());
    }
}

std::vector<FileWriteBatch::Outcome> FileWriteBatch::commit()
{
    std::vector<Pending> pending = std::exchange(pending_, {});
    std::vector<Outcome> outcomes;
    outcomes.reserve(pending.size());
    // Every file's bytes first, then the names: after a crash a name is the old file or the
    // whole new one.
    std::vector<int> descriptors;
    for (const Pending& file : pending) {
        if (file.fd >= 0)
            descriptors.push_back(file.fd);
    }
    const std::vector<int> errors = syncTogether(descriptors);
    size_t synced = 0;
    for (Pending& file : pending) {
        Result<void> result;
        if (file.fd >= 0) {
            if (int error = errors[synced++]; error != 0)
                result = systemError("cannot sync", file.target, error);
            if (::close(file.fd) != 0 && result)
                result = systemError("cannot write", file.target, errno);
            file.fd = -1;
        }
        outcomes.push_back({ file.target, std::move(result) });
    }
    std::vector<std::filesystem::path> folders;
    for (size_t i = 0; i < pending.size(); ++i) {
        Pending& file = pending[i];
        Result<void>& result = outcomes[i].result;
        if (result) {
            if (auto moved = moveIntoPlace(file.temporary, file.target, file.mode); !moved)
                result = makeError(moved.error());
        }
        if (!result) {
            ::unlink(file.temporary.c_str());
            continue;
        }
        const std::filesystem::path folder = folderOf(file.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
        std::erase_if(placed_, [&](const Placed& placed) { return placed.target == file.target; });
        if (!file.bytes.empty())
            placed_.push_back({ file.target, file.device, file.inode, std::move(file.bytes) });
    }
    if (currentBatch) {
        for (const auto& folder : folders) {
            currentBatch->forget(folder);
            currentBatch->folders_.push_back(folder);
        }
    } else if (auto synced = syncFolders(folders); !synced) {
        // The files are in place but may not survive a crash.
        for (auto& outcome : outcomes) {
            if (outcome.result)
                outcome.result = synced;
        }
    }
    return outcomes;
}

bool FileWriteBatch::linkToPlaced(
    const std::filesystem::path& target, std::span<const std::uint8_t> data, AtomicWrite mode)
{
    if (data.empty() || data.size() > linkableSize)
        return false;
    for (const Placed& placed : placed_) {
        if (placed.bytes.size() != data.size() || std::memcmp(placed.bytes.data(), data.data(), data.size()) != 0)
            continue;
        std::filesystem::path temporary;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = temporaryNameFor(target);
            if (::link(placed.target.c_str(), temporary.c_str()) == 0)
                break;
            temporary.clear();
            // Another file system, one without hard links, too many links, the file gone:
            // the bytes are written instead.
            if (errno != EEXIST)
                return false;
        }
        if (temporary.empty())
            return false;
        // The name may stand for another file by now (replaced by someone else).
        struct stat info { };
        if (::lstat(temporary.c_str(), &info) != 0 || std::uint64_t(info.st_dev) != placed.device
            || std::uint64_t(info.st_ino) != placed.inode) {
            ::unlink(temporary.c_str());
            return false;
        }
        ++fileLinks;
        pending_.push_back({ target, temporary, mode, -1, placed.device, placed.inode, {} });
        return true;
    }
    return false;
}

std::uint64_t FileWriteBatch::linkCount()
{
    return fileLinks;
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
    return syncFolders(std::exchange(folders_, {}));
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
