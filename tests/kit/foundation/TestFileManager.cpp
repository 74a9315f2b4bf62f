#include "TempDirectory.h"

#include "kit/foundation/FileManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kit;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string contentOf(const std::filesystem::path& path)
{
    auto data = FileManager::defaultManager().readFile(path);
    EXPECT_TRUE(data) << data.error();
    return data ? std::string(data->begin(), data->end()) : std::string();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void touch(const std::filesystem::path& path, std::string_view content = "x")
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

FileManager& files = FileManager::defaultManager();

}

TEST(FileManager, AtomicWriteWithoutReplaceRefusesAnExistingFileAndKeepsIt)
{
    TempDirectory dir;
    auto path = dir / "IMG_0001.JPG";
    ASSERT_TRUE(files.writeFileAtomically(path, bytes("old")));
    auto refused = files.writeFileAtomically(path, bytes("new"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(path.string()), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("exists"), std::string::npos) << refused.error();
    EXPECT_EQ(contentOf(path), "old");

    ASSERT_TRUE(files.writeFileAtomically(path, bytes("new"), AtomicWrite::Replace));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string> { "IMG_0001.JPG" });
}

TEST(FileManager, AtomicWriteRoundTripsLargeAndEmptyData)
{
    TempDirectory dir;
    std::vector<std::uint8_t> large(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
    ASSERT_TRUE(files.writeFileAtomically(dir / "large", large));
    auto read = files.readFile(dir / "large");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, large);

    ASSERT_TRUE(files.writeFileAtomically(dir / "empty", {}));
    EXPECT_EQ(contentOf(dir / "empty"), "");
}

TEST(FileManager, NewFilesFollowTheUmask)
{
    TempDirectory dir;
    mode_t mask = ::umask(022);
    ASSERT_TRUE(files.writeFileAtomically(dir / "file", bytes("x")));
    ::umask(mask);
    struct stat info { };
    ASSERT_EQ(::stat((dir / "file").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(FileManager, FailedWriteReportsThePathAndLeavesNoTemporaryFile)
{
    struct Case {
        const char* name;
        const char* target; // relative to the temporary folder
        AtomicWrite mode;
    };
    const Case cases[] = {
        { "missing folder", "missing/IMG_0001.JPG", AtomicWrite::NoReplace },
        { "parent is a file", "file/IMG_0001.JPG", AtomicWrite::Replace },
        { "target is a folder", "folder", AtomicWrite::Replace },
        { "target is a folder, no replace", "folder", AtomicWrite::NoReplace },
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        touch(dir / "file");
        std::filesystem::create_directory(dir / "folder");
        auto result = files.writeFileAtomically(dir / c.target, bytes("data"), c.mode);
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.error().find((dir / c.target).string()), std::string::npos)
            << c.name << ": " << result.error();
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "file", "folder" })) << c.name;
        EXPECT_TRUE(namesIn(dir / "folder").empty()) << c.name;
    }
}

TEST(FileManager, ReplaceFileReplacesOnlyARegularFileAndLeavesAnythingElseAsItIs)
{
    TempDirectory dir;
    touch(dir / "file", "old");
    touch(dir / "elsewhere", "keep");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    ASSERT_TRUE(files.writeFileAtomically(dir / "file", bytes("new"), AtomicWrite::ReplaceFile));
    EXPECT_EQ(contentOf(dir / "file"), "new");
    ASSERT_TRUE(files.writeFileAtomically(dir / "fresh", bytes("new"), AtomicWrite::ReplaceFile));

    const std::pair<const char*, const char*> refused[] = {
        { "folder", "a folder" },
        { "link", "a symbolic link" },
        { "dangling", "a symbolic link" },
        { "pipe", "a pipe" },
    };
    for (const auto& [name, kind] : refused) {
        auto result = files.writeFileAtomically(dir / name, bytes("new"), AtomicWrite::ReplaceFile);
        ASSERT_FALSE(result) << name;
        EXPECT_NE(result.error().find((dir / name).string() + " is " + kind), std::string::npos) << result.error();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(contentOf(dir / "elsewhere"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "a dangling link is not followed either";
    EXPECT_EQ(std::filesystem::status(dir / "pipe").type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(namesIn(dir.path()),
        (std::vector<std::string> { "dangling", "elsewhere", "file", "folder", "fresh", "link", "pipe" }))
        << "no temporary file left";

    // A device: refused before anything is written beside it.
    auto device = files.writeFileAtomically("/dev/null", bytes("new"), AtomicWrite::ReplaceFile);
    ASSERT_FALSE(device);
    EXPECT_NE(device.error().find("/dev/null is a device"), std::string::npos) << device.error();
}

TEST(FileManager, RecognisesTemporaryFileNames)
{
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        { ".IMG_0001.JPG.tmp-a1B2c3", true },
        { ".x.tmp-ZZZZZZ", true },
        { "IMG_0001.JPG", false },
        { "IMG_0001.JPG.tmp-a1B2c3", false }, // no leading dot
        { ".IMG_0001.JPG.tmp-a1B2c", false }, // suffix too short
        { ".IMG_0001.JPG.tmp-a1B2c!", false },
        { ".tmp-a1B2c3", false }, // no name
        { ".MISC", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileManager::isTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST(FileManager, CreateDirectoryWithAndWithoutIntermediates)
{
    TempDirectory dir;
    EXPECT_FALSE(files.createDirectory(dir / "DCIM/100APPLE", false));
    EXPECT_TRUE(files.createDirectory(dir / "DCIM/100APPLE", true));
    bool isDirectory = false;
    EXPECT_TRUE(files.fileExistsAtPath(dir / "DCIM/100APPLE", &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_TRUE(files.createDirectory(dir / "DCIM/100APPLE", true)); // already there
    auto again = files.createDirectory(dir / "DCIM/100APPLE", false);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("100APPLE"), std::string::npos);
    EXPECT_TRUE(files.createDirectory(dir / "DCIM/101APPLE", false));

    touch(dir / "file");
    EXPECT_FALSE(files.createDirectory(dir / "file", true));
    EXPECT_FALSE(files.createDirectory(dir / "file/sub", true));
}

TEST(FileManager, ListsFoldersOneLevelAndRecursively)
{
    TempDirectory dir;
    touch(dir / "IMG_0001.JPG");
    touch(dir / ".MISC/IMG_0001.THM");
    touch(dir / "sub/IMG_0002.jpg");
    touch(dir / "sub/deeper/IMG_0003.JPG");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "link");

    auto top = files.contentsOfDirectory(dir.path());
    ASSERT_TRUE(top);
    std::set<std::string> topNames(top->begin(), top->end());
    EXPECT_EQ(topNames, (std::set<std::string> { "IMG_0001.JPG", ".MISC", "sub", "link" }));

    auto all = files.contentsOfDirectoryRecursive(dir.path());
    ASSERT_TRUE(all);
    std::set<std::string> allNames(all->begin(), all->end());
    EXPECT_EQ(all->size(), allNames.size());
    EXPECT_EQ(allNames,
        (std::set<std::string> { "IMG_0001.JPG", ".MISC", ".MISC/IMG_0001.THM", "sub", "sub/IMG_0002.jpg", "sub/deeper",
            "sub/deeper/IMG_0003.JPG", "link" }));
    // Whatever the file system's order, a folder comes before its contents.
    auto position = [&](const std::string& name) { return std::find(all->begin(), all->end(), name) - all->begin(); };
    EXPECT_LT(position("sub"), position("sub/deeper"));
    EXPECT_LT(position("sub/deeper"), position("sub/deeper/IMG_0003.JPG"));
    EXPECT_LT(position(".MISC"), position(".MISC/IMG_0001.THM"));

    EXPECT_FALSE(files.contentsOfDirectory(dir / "missing"));
    EXPECT_FALSE(files.contentsOfDirectoryRecursive(dir / "missing"));
    EXPECT_FALSE(files.contentsOfDirectoryRecursive(dir / "IMG_0001.JPG"));
}

TEST(FileManager, RemovesFilesAndFolderTrees)
{
    TempDirectory dir;
    touch(dir / "IMG_0001.JPG");
    touch(dir / "tree/a/b/c");
    EXPECT_TRUE(files.removeItemAtPath(dir / "IMG_0001.JPG"));
    EXPECT_TRUE(files.removeItemAtPath(dir / "tree"));
    EXPECT_TRUE(namesIn(dir.path()).empty());
    auto missing = files.removeItemAtPath(dir / "IMG_0001.JPG");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("IMG_0001.JPG"), std::string::npos);
}

TEST(FileManager, AttributesAndExistenceFollowLinks)
{
    TempDirectory dir;
    touch(dir / "IMG_0001.JPG", "12345");
    std::filesystem::create_symlink(dir / "IMG_0001.JPG", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");

    auto attributes = files.attributesOfItemAtPath(dir / "link");
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->size, 5u);
    EXPECT_FALSE(attributes->isDirectory);
    auto age = std::chrono::system_clock::now() - attributes->modificationDate;
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));

    auto folder = files.attributesOfItemAtPath(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);

    bool isDirectory = true;
    EXPECT_TRUE(files.fileExistsAtPath(dir / "link", &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_FALSE(files.fileExistsAtPath(dir / "dangling"));
    EXPECT_FALSE(files.attributesOfItemAtPath(dir / "dangling"));
    EXPECT_FALSE(files.readFile(dir / "dangling"));
    EXPECT_FALSE(files.readFile(dir.path()));
}

// Under a batch the files are in place at once and their folders are synced when the batch
// says so, each once; a folder that cannot be synced then is reported by name. Other
// threads, and the thread once the batch is gone, sync as they write.
TEST(FileManager, AFolderSyncBatchSyncsEachFolderWrittenToOnceWhenAsked)
{
    TempDirectory dir;
    auto& files = FileManager::defaultManager();
    const auto a = dir.path() / "a", b = dir.path() / "b", gone = dir.path() / "gone";
    for (const auto& folder : { a, b, gone })
        std::filesystem::create_directories(folder);
    const std::uint64_t before = FileManager::folderSyncCount();
    {
        FolderSyncBatch batch;
        for (const auto& path : { a / "1", a / "2", b / "3", gone / "4" })
            ASSERT_TRUE(files.writeFileAtomically(path, bytes("shot")));
        EXPECT_EQ(contentOf(a / "2"), "shot");
        EXPECT_EQ(FileManager::folderSyncCount(), before);
        std::thread([&] { ASSERT_TRUE(files.writeFileAtomically(b / "other", bytes("x"))); }).join();
        EXPECT_EQ(FileManager::folderSyncCount(), before + 1) << "another thread's write";

        std::filesystem::remove_all(gone);
        auto synced = batch.sync();
        ASSERT_FALSE(synced);
        EXPECT_NE(synced.error().find(gone.string()), std::string::npos) << synced.error();
        EXPECT_EQ(FileManager::folderSyncCount(), before + 4) << "a, b and the folder gone, once each";
        EXPECT_TRUE(batch.isEmpty());

        ASSERT_TRUE(files.writeFileAtomically(a / "5", bytes("shot")));
        batch.forget(a);
        EXPECT_TRUE(batch.sync());
        EXPECT_EQ(FileManager::folderSyncCount(), before + 4) << "forgotten";
        ASSERT_TRUE(files.writeFileAtomically(b / "6", bytes("shot")));
    }
    EXPECT_EQ(FileManager::folderSyncCount(), before + 5) << "what is left, when the batch ends";
    ASSERT_TRUE(files.writeFileAtomically(b / "7", bytes("shot")));
    EXPECT_EQ(FileManager::folderSyncCount(), before + 6);
}

namespace {

std::uint64_t inodeOf(const std::filesystem::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_ino) : 0;
}

}

// Under a write batch nothing is in place until commit(), which puts every file in place in
// the order written and reports each; one that cannot go in (its name taken meanwhile, no
// replacing) leaves no temporary file and does not stop the others. What is discarded, or
// left when the batch ends, never goes in. Without a folder batch each folder is synced
// once at the commit.
TEST(FileManager, AWriteBatchPutsItsFilesInPlaceOnlyWhenCommitted)
{
    TempDirectory dir;
    const auto a = dir / "a", b = dir / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    {
        FileWriteBatch batch;
        ASSERT_TRUE(files.writeFileAtomically(a / "IMG_0001.THM", bytes("thumbnail")));
        ASSERT_TRUE(files.writeFileAtomically(b / "IMG_0001.JPG", bytes("image")));
        ASSERT_TRUE(files.writeFileAtomically(b / "IMG_0002.JPG", bytes("second")));
        EXPECT_FALSE(batch.isEmpty());
        EXPECT_FALSE(files.fileExistsAtPath(a / "IMG_0001.THM"));
        ASSERT_EQ(namesIn(b).size(), 2u);
        EXPECT_TRUE(FileManager::isTemporaryFileName(namesIn(b)[0]));
        touch(b / "IMG_0002.JPG", "someone else's");

        const std::uint64_t syncs = FileManager::folderSyncCount();
        auto outcomes = batch.commit();
        EXPECT_EQ(FileManager::folderSyncCount(), syncs + 2) << "a and b, once each";
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_EQ(outcomes[0].path, a / "IMG_0001.THM");
        EXPECT_TRUE(outcomes[0].result);
        EXPECT_TRUE(outcomes[1].result);
        ASSERT_FALSE(outcomes[2].result);
        EXPECT_NE(outcomes[2].result.error().find("exists"), std::string::npos) << outcomes[2].result.error();
        EXPECT_TRUE(batch.isEmpty());
        EXPECT_EQ(contentOf(a / "IMG_0001.THM"), "thumbnail");
        EXPECT_EQ(contentOf(b / "IMG_0001.JPG"), "image");
        EXPECT_EQ(contentOf(b / "IMG_0002.JPG"), "someone else's");
        EXPECT_EQ(namesIn(b), (std::vector<std::string> { "IMG_0001.JPG", "IMG_0002.JPG" }));

        ASSERT_TRUE(files.writeFileAtomically(a / "IMG_0003.THM", bytes("discarded")));
        batch.discard();
        EXPECT_TRUE(batch.commit().empty());
        ASSERT_TRUE(files.writeFileAtomically(a / "IMG_0004.THM", bytes("never committed")));
    }
    EXPECT_EQ(namesIn(a), std::vector<std::string> { "IMG_0001.THM" });
    // Once the batch is gone, writes go in at once again.
    ASSERT_TRUE(files.writeFileAtomically(a / "IMG_0005.THM", bytes("x")));
    EXPECT_EQ(contentOf(a / "IMG_0005.THM"), "x");
}

// A write of bytes the batch has put in place becomes a second name of that file, replacing
// what was there in one step; where that file is gone, is another file by now, or the link
// crosses file systems, the bytes are written instead. Other bytes are always written.
TEST(FileManager, AWriteOfBytesInPlaceAlreadyBecomesALinkOrIsWritten)
{
    struct Case {
        const char* name;
        const char* bytes;
        int change; // 0 none, 1 the first file removed, 2 replaced by a copy, 3 another file system
        bool linked;
    };
    const Case cases[] = {
        { "same bytes", "thumbnail", 0, true },
        { "other bytes", "other", 0, false },
        { "the first file removed", "thumbnail", 1, false },
        { "the first file replaced by a copy", "thumbnail", 2, false },
        { "on another file system", "thumbnail", 3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        std::filesystem::path posterFolder = dir / "poster";
        if (c.change == 3) {
            // /dev/shm is a memory file system where it exists; skip the row where it is the same.
            struct stat shm {
            }, here {};
            if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev
                || ::access("/dev/shm", W_OK) != 0) {
                std::cout << "no second file system at hand: row skipped" << std::endl;
                continue;
            }
            std::string pattern = "/dev/shm/lumivane-test-XXXXXX";
            ASSERT_TRUE(::mkdtemp(pattern.data()));
            posterFolder = pattern;
        }
        touch(posterFolder / "PosterImage.jpg", "old poster");
        const auto thumbnail = dir / "IMG_0001.THM", poster = posterFolder / "PosterImage.jpg";
        {
            FileWriteBatch batch;
            ASSERT_TRUE(files.writeFileAtomically(thumbnail, bytes("thumbnail")));
            ASSERT_TRUE(batch.commit()[0].result);
            if (c.change == 1)
                std::filesystem::remove(thumbnail);
            if (c.change == 2) {
                std::filesystem::rename(thumbnail, dir / "moved");
                touch(thumbnail, "thumbnail");
            }
            const std::uint64_t links = FileWriteBatch::linkCount();
            ASSERT_TRUE(files.writeFileAtomically(poster, bytes(c.bytes), AtomicWrite::Replace));
            EXPECT_EQ(contentOf(poster), "old poster") << "in place only at the commit";
            auto outcomes = batch.commit();
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_TRUE(outcomes[0].result) << outcomes[0].result.error();
            EXPECT_EQ(FileWriteBatch::linkCount() - links, c.linked ? 1u : 0u);
        }
        EXPECT_EQ(contentOf(poster), c.bytes);
        if (c.change != 1) {
            EXPECT_EQ(inodeOf(poster) == inodeOf(thumbnail), c.linked);
            EXPECT_EQ(contentOf(thumbnail), "thumbnail");
        }
        EXPECT_EQ(namesIn(posterFolder), std::vector<std::string> { "PosterImage.jpg" });
        if (c.change == 3)
            std::filesystem::remove_all(posterFolder);
    }
}
