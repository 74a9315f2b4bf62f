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

// While one is alive on a thread, writeFileAtomically on that thread writes the temporary
// file and starts its writeback, but leaves its sync and its move into place to commit():
// the files of one piece of work (a shot's thumbnail and image) are synced together once
// all are written, so that the disk writes one while the next is made and a journalling
// file system commits them in one go, and are then moved into place in the order they
// were written. Until commit() none of them is in place; what is not committed when the
// batch ends, or is discarded, never is, and its temporary files are removed.
//
// A file whose bytes equal those of a file the batch has put in place becomes a second
// name (a hard link) of that file instead of being written again, through a temporary
// name and a move as any other; where the file system refuses the link, or the file in
// place is no longer the one written, it is written. The files written here are only ever
// replaced, never changed where they are, so the two names keep the same bytes.
// Folders go to a FolderSyncBatch as for any write. One thread's own; batches nest (the
// innermost takes the writes).
class FileWriteBatch {
public:
    struct Outcome {
        std::filesystem::path path;
        Result<void> result;
    };

    FileWriteBatch();
    ~FileWriteBatch();
    FileWriteBatch(const FileWriteBatch&) = delete;
    FileWriteBatch& operator=(const FileWriteBatch&) = delete;

    bool isEmpty() const { return pending_.empty(); }
    // Syncs every file written since the last commit, then moves each into place in the
    // order written; each file's outcome, in that order. A file that fails is not put in
    // place (its temporary file removed); the others still are.
    std::vector<Outcome> commit();
    // Removes the temporary files written since the last commit: none is put in place.
    void discard();

    // How many files batches have linked rather than written (tests, benchmarks).
    static std::uint64_t linkCount();

private:
    friend class FileManager;
    struct Pending {
        std::filesystem::path target;
        std::filesystem::path temporary;
        AtomicWrite mode;
        int fd; // -1 for a link: its bytes were synced when the first name was
        std::uint64_t device, inode;
        std::vector<std::uint8_t> bytes; // small files only, to be linked to
    };
    struct Placed {
        std::filesystem::path target;
        std::uint64_t device, inode;
        std::vector<std::uint8_t> bytes;
    };
    // A temporary name in `folder` for `target`'s bytes, linked to a file placed already;
    // false when there is none to link to or the link cannot be made.
    bool linkToPlaced(const std::filesystem::path& target, std::span<const std::uint8_t> data, AtomicWrite mode);

    std::vector<Pending> pending_;
    std::vector<Placed> placed_;
    FileWriteBatch* outer_;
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
    friend class FileWriteBatch;
    std::vector<std::filesystem::path> folders_;
    FolderSyncBatch* outer_;
};

}
