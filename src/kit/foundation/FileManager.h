#pragma once

#include "kit/foundation/Result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

enum class AtomicWrite {
    NoReplace, // fail, keeping the existing file, when the target exists
    Replace, // replace an existing file in one step
    // Replace an existing regular file in one step; anything else at the path (a folder, a
    // device, a pipe, a socket, a symbolic link) is refused and left as it is. For files a
    // user names (screenshots, dumps): a symbolic link is refused rather than followed, as
    // whoever could plant it would choose where the file goes, and rather than replaced, as
    // that would silently break a link the user made.
    ReplaceFile,
};

struct FileAttributes {
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modificationDate;
    bool isDirectory = false;
};

// File-system operations with error messages that name the path and the reason. Stateless
// and thread-safe: the processing thread writes and deletes camera-roll files with it
// while the main thread tests for them.
class FileManager {
public:
    static FileManager& defaultManager();

    // Follows symbolic links. `isDirectory`, if given, is set when the path exists.
    bool fileExistsAtPath(const std::filesystem::path&, bool* isDirectory = nullptr) const;

    // Without intermediates the parent must exist and the folder must not. With them,
    // an existing folder is success.
    Result<void> createDirectory(const std::filesystem::path&, bool withIntermediates) const;

    // The names in a folder, in the order the file system lists them ("." and ".." left out).
    Result<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path&) const;
    // Every entry below a folder as a path relative to it ("a", "a/b.JPG"), each folder
    // followed by its contents, in the order the file system lists them (not sorted).
    // Symbolic links to folders are listed, not entered; unreadable subfolders are listed
    // without contents.
    Result<std::vector<std::string>> contentsOfDirectoryRecursive(const std::filesystem::path&) const;

    // Removes a file, or a folder with everything in it.
    Result<void> removeItemAtPath(const std::filesystem::path&) const;

    // Follows symbolic links.
    Result<FileAttributes> attributesOfItemAtPath(const std::filesystem::path&) const;

    Result<std::vector<std::uint8_t>> readFile(const std::filesystem::path&) const;

    // Writes a temporary file ".<name>.tmp-XXXXXX" in the target's folder, syncs it, moves
    // it into place in one step and syncs the folder, so the target is either absent (or
    // as before) or complete, also after a crash. On any failure the temporary file is
    // removed. The new file's permissions follow the umask, as for a plain create.
    Result<void> writeFileAtomically(const std::filesystem::path&, std::span<const std::uint8_t> data,
        AtomicWrite mode = AtomicWrite::NoReplace) const;

    // True for the names writeFileAtomically uses for its temporary files, so that a scan
    // can skip (and clean up) what an interrupted write left behind.
    static bool isTemporaryFileName(std::string_view name);

    // How many folder syncs the process has made (tests, benchmarks).
    static std::uint64_t folderSyncCount();
};

// While one is alive on a thread, writeFileAtomically on that thread syncs the file and
// moves it into place but leaves the folder's sync to the batch, which syncs each folder
// written to once, when asked: for a run of writes that must be durable at its end rather
// than file by file (the shots of a burst, once the save queue is empty). A file written
// under a batch is whole or absent after a crash, as any other; until sync() it may be
// absent. Batches nest (the innermost takes the folders); the destructor syncs what is left.
// One thread's own.
class FolderSyncBatch {
public:
    FolderSyncBatch();
    ~FolderSyncBatch();
    FolderSyncBatch(const FolderSyncBatch&) = delete;
    FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;

    bool isEmpty() const { return folders_.empty(); }
    // Syncs every folder written to since the last sync, each once; all are tried, and the
    // first error is returned.
    Result<void> sync();
    // The folder need not be synced after all: what was moved into it may be lost in a
    // crash, leaving what was there before (whole, as the writes are).
    void forget(const std::filesystem::path& folder);

private:
    friend class FileManager;
    std::vector<std::filesystem::path> folders_;
    FolderSyncBatch* outer_;
};

}
