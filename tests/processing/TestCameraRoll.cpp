#include "processing/CameraRoll.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/TempDirectory.h"
#include "platform/PlatformGeneration.h"
#include "processing/DeleteCommand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace lumivane;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

struct PlatformScope {
    explicit PlatformScope(PlatformGeneration generation) { setPlatformGeneration(generation); }
    ~PlatformScope() { setPlatformGeneration(PlatformGeneration::Reference); }
};

}

// Files are relative to DCIM; the result is the folder and number the scan chooses.
TEST(CameraRoll, ScanChoosesFolderAndNextNumber)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int folder;
        int number;
        PlatformGeneration generation = PlatformGeneration::Reference;
    };
    const Case cases[] = {
        { "empty roll", {}, 100, 1 },
        { "highest 42", { "100APPLE/IMG_0007.JPG", "100APPLE/IMG_0042.JPG" }, 100, 43 },
        { "lower-case name", { "100APPLE/img_0042.jpg" }, 100, 43 },
        { "mixed-case extension", { "100APPLE/IMG_0042.jPg" }, 100, 43 },
        { "only .JPG counts", { "100APPLE/IMG_0042.JPG", "100APPLE/IMG_0099.PNG", "100APPLE/IMG_0098.JPGX" }, 100, 43 },
        { "8997 gives 8998", { "100APPLE/IMG_8997.JPG" }, 100, 8998 },
        { "8998 is full", { "100APPLE/IMG_8998.JPG" }, 101, 1 },
        { "the next folder is scanned too", { "100APPLE/IMG_8998.JPG", "101APPLE/IMG_0300.JPG" }, 101, 301 },
        { "subfolder takes part", { "100APPLE/sub/IMG_0050.JPG", "100APPLE/IMG_0003.JPG" }, 100, 51 },
        { "name without _ sorts last", { "100APPLE/IMG_0042.JPG", "100APPLE/vacation.JPG" }, 100, 43 },
        { "only names without _", { "100APPLE/photo.jpg", "100APPLE/.JPG", "100APPLE/a" }, 100, 1 },
        { "non-ASCII name sorts last and numbers by the rule",
            { "100APPLE/IMG_0042.JPG",
                "100APPLE/\xC3\x9C"
                "ber_0100.JPG" },
            100, 101 },
        { "non-ASCII digits give 0", { "100APPLE/IMG_0042.JPG", "100APPLE/\xC3\xBC_\xD9\xA3.JPG" }, 100, 43 },
        { "invalid UTF-8", { "100APPLE/IMG_0004.JPG", "100APPLE/\xFF\xFE_0009.JPG" }, 100, 10 },
        { "textual order: 9999 before 10000", { "100APPLE/IMG_9999.JPG", "100APPLE/IMG_10000.JPG" }, 101, 1 },
        { "huge number saturates to full", { "100APPLE/IMG_99999999999999999999.JPG" }, 101, 1 },
        { "collision with an image", { "100APPLE/IMG_0051.JPG", "100APPLE/PIC_0050.JPG" }, 100, 52 },
        { "collision with a thumbnail", { "100APPLE/IMG_0010.JPG", "100APPLE/.MISC/IMG_0060.THM" }, 100, 61 },
        { "collision past 8998 is full", { "100APPLE/IMG_8998.jpg", "100APPLE/ZZZ_0001.JPG" }, 101, 1 },
        { "thumbnail beside the image (older)", { "100APPLE/IMG_0003.JPG", "100APPLE/IMG_0009.THM" }, 100, 10,
            PlatformGeneration::Older },
        { "beside the image is no collision (reference)", { "100APPLE/IMG_0003.JPG", "100APPLE/IMG_0009.THM" }, 100,
            4 },
        { "temporary files are not shots",
            { "100APPLE/IMG_0003.JPG", "100APPLE/.IMG_0077.JPG.tmp-a1B2c3", "100APPLE/.MISC/.IMG_0078.THM.tmp-Zz9911" },
            100, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformScope platform(c.generation);
        TempDirectory media;
        for (const auto& file : c.files)
            touch(media.path() / "DCIM" / file);
        CameraRoll roll(media.path().string());
        roll.initializeSavingVariables();
        EXPECT_EQ(roll.currentFolderNumber, c.folder);
        EXPECT_EQ(roll.nextImageNumber, c.number);
        EXPECT_FALSE(roll.isFull());
        EXPECT_TRUE(roll.isInitialized());
        EXPECT_TRUE(fs::is_directory(roll.shotFolderPath(c.folder)));
    }
}

TEST(CameraRoll, EmptyRollCreatesTheFoldersItWritesInto)
{
    TempDirectory parent;
    fs::path media = parent.path() / "Pictures" / "Lumivane"; // neither exists yet
    CameraRoll roll(media.string());
    roll.initializeSavingVariables();
    EXPECT_TRUE(fs::is_directory(media / "DCIM" / "100APPLE"));
    EXPECT_TRUE(fs::is_directory(media / "DCIM" / "100APPLE" / ".MISC"));
    EXPECT_TRUE(fs::is_directory(media / "DCIM" / ".MISC"));
    EXPECT_FALSE(fs::exists(media / "DCIM" / "101APPLE"));
    EXPECT_EQ(roll.getImagePathForIndex(roll.nextImageNumber), (media / "DCIM/100APPLE/IMG_0001.JPG").string());

    // The folders vanish while the program runs: they are made again before the next write.
    fs::remove_all(media / "DCIM");
    EXPECT_TRUE(roll.ensureFoldersForWrite());
    EXPECT_TRUE(fs::is_directory(media / "DCIM" / "100APPLE" / ".MISC"));
    EXPECT_TRUE(fs::is_directory(media / "DCIM" / ".MISC"));
}

TEST(CameraRoll, OlderPlatformNeedsOnlyTheShotFolder)
{
    PlatformScope platform(PlatformGeneration::Older);
    TempDirectory media;
    CameraRoll roll(media.path().string());
    roll.initializeSavingVariables();
    EXPECT_TRUE(fs::is_directory(media.path() / "DCIM" / "100APPLE"));
    EXPECT_FALSE(fs::exists(media.path() / "DCIM" / "100APPLE" / ".MISC"));
    EXPECT_FALSE(fs::exists(media.path() / "DCIM" / ".MISC"));
    EXPECT_EQ(roll.getThumbPathForIndex(7), (media.path() / "DCIM/100APPLE/IMG_0007.THM").string());
}

TEST(CameraRoll, ScanRemovesLeftoverTemporaryFilesOnly)
{
    TempDirectory media;
    fs::path folder = media.path() / "DCIM" / "100APPLE";
    touch(folder / ".IMG_0077.JPG.tmp-a1B2c3");
    touch(folder / ".MISC" / ".IMG_0077.THM.tmp-Zz9911");
    touch(media.path() / "DCIM" / ".MISC" / ".PosterImage.jpg.tmp-q1w2e3");
    touch(media.path() / "DCIM" / ".MISC" / "PosterImage.jpg");
    touch(folder / ".notes.tmp-abc"); // not the temporary-file form
    fs::create_directories(folder / ".album.tmp-a1b2c3"); // a folder is never removed
    touch(folder / ".album.tmp-a1b2c3" / "keep.txt");
    touch(folder / "IMG_0005.JPG");

    CameraRoll roll(media.path().string());
    roll.initializeSavingVariables();
    EXPECT_FALSE(fs::exists(folder / ".IMG_0077.JPG.tmp-a1B2c3"));
    EXPECT_FALSE(fs::exists(folder / ".MISC" / ".IMG_0077.THM.tmp-Zz9911"));
    EXPECT_FALSE(fs::exists(media.path() / "DCIM" / ".MISC" / ".PosterImage.jpg.tmp-q1w2e3"));
    EXPECT_TRUE(fs::exists(media.path() / "DCIM" / ".MISC" / "PosterImage.jpg"));
    EXPECT_TRUE(fs::exists(folder / ".notes.tmp-abc"));
    EXPECT_TRUE(fs::exists(folder / ".album.tmp-a1b2c3" / "keep.txt"));
    EXPECT_EQ(roll.nextImageNumber, 6);
}

TEST(CameraRoll, EveryFolderFullLeavesTheRollFullAndWritesNowhere)
{
    TempDirectory media;
    for (int folder = CameraRoll::firstFolderNumber; folder <= CameraRoll::lastFolderNumber; ++folder)
        touch(media.path() / "DCIM" / (std::to_string(folder) + "APPLE") / "IMG_8998.JPG");
    CameraRoll roll(media.path().string());
    testing::internal::CaptureStderr();
    roll.initializeSavingVariables();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "pictures cannot be saved in " + media.path().string() + ": every shot folder up to 999APPLE is full\n");
    EXPECT_TRUE(roll.isFull());
    EXPECT_EQ(roll.nextImageNumber, 1);
    EXPECT_EQ(roll.currentFolderNumber, 1000);
    EXPECT_FALSE(roll.ensureFoldersForWrite());
    EXPECT_FALSE(fs::exists(media.path() / "DCIM" / "1000APPLE"));
}

// Rolls that cannot be written, also for the superuser (whom permission bits do not stop):
// the media folder under a regular file, a file where a folder should be, a mount that
// takes no folders. The scan says why once on standard error, creates nothing, and a
// check after the cause is gone finds the roll writable.
TEST(CameraRoll, ARollThatCannotBeWrittenSaysWhyOnceAndRecoversAtTheNextCheck)
{
    struct Case {
        const char* name;
        fs::path media; // relative to the test's folder unless absolute
        fs::path blocker; // the file in the way, removed to repair the roll; empty: cannot be repaired
        const char* reason;
    };
    const Case cases[] = {
        { "media under a file", "file/media", "file", "Not a directory" },
        { "a file for DCIM", "media", "media/DCIM", "Not a directory" },
        { "a file for the shot folder", "media", "media/DCIM/100APPLE", "Not a directory" },
        { "a mount without folders", "/proc/lumivane-roll", "", "/proc/lumivane-roll" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory folder;
        fs::path media = c.media.is_absolute() ? c.media : folder.path() / c.media;
        if (!c.blocker.empty())
            touch(folder.path() / c.blocker);
        CameraRoll roll(media.string());
        int changes = 0;
        roll.setSavingStateHandler([&] { ++changes; });

        testing::internal::CaptureStderr();
        roll.initializeSavingVariables();
        EXPECT_FALSE(roll.checkWritable()); // the same reason again is not told again
        std::string told = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(roll.isInitialized());
        EXPECT_FALSE(roll.canSavePictures());
        EXPECT_FALSE(roll.isFull());
        EXPECT_NE(roll.savingProblem().find(c.reason), std::string::npos) << roll.savingProblem();
        EXPECT_EQ(told, "pictures cannot be saved in " + media.string() + ": " + roll.savingProblem() + "\n");
        EXPECT_EQ(changes, 1);
        if (c.blocker.empty())
            continue;

        fs::remove(folder.path() / c.blocker);
        roll.nextImageNumber = 3; // numbers given while the roll could not be written
        testing::internal::CaptureStderr();
        EXPECT_TRUE(roll.rescan());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "pictures can be saved in " + media.string() + " again\n");
        EXPECT_TRUE(roll.canSavePictures());
        EXPECT_EQ(roll.savingProblem(), "");
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(roll.nextImageNumber, 3);
        EXPECT_TRUE(fs::is_directory(media / "DCIM" / "100APPLE" / ".MISC"));
        // The check's probe file is gone.
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(media / "DCIM" / "100APPLE"))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, (std::vector<fs::path> { ".MISC" }));
    }
}

// The check after a failed write reads the roll again: files put there meanwhile move the
// next number on.
TEST(CameraRoll, AFailedWriteHoldsUntilACheckWhichReadsTheNumbersAgain)
{
    TempDirectory media;
    CameraRoll roll(media.path().string());
    roll.initializeSavingVariables();
    EXPECT_TRUE(roll.canSavePictures());
    testing::internal::CaptureStderr();
    roll.noteWriteFailure("cannot write IMG_0001.JPG: No space left on device");
    EXPECT_FALSE(roll.canSavePictures());
    touch(media.path() / "DCIM" / "100APPLE" / "IMG_0041.JPG");
    EXPECT_TRUE(roll.rescan());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(roll.canSavePictures());
    EXPECT_EQ(roll.nextImageNumber, 42);
}

TEST(CameraRoll, PathsFollowTheLayout)
{
    CameraRoll roll("/media/roll/");
    roll.currentFolderNumber = 100;
    EXPECT_EQ(roll.getImagePathForIndex(7), "/media/roll/DCIM/100APPLE/IMG_0007.JPG");
    EXPECT_EQ(roll.getThumbPathForIndex(7), "/media/roll/DCIM/100APPLE/.MISC/IMG_0007.THM");
    EXPECT_EQ(roll.getPosterImagePath(), "/media/roll/DCIM/.MISC/PosterImage.jpg");
    roll.currentFolderNumber = 123; // the folder in force at the call
    EXPECT_EQ(roll.getImagePathForIndex(12345), "/media/roll/DCIM/123APPLE/IMG_12345.JPG");
}

TEST(CameraRoll, DeleteImagesRemovesEveryPathAndSkipsMissingOnes)
{
    TempDirectory media;
    fs::path a = media.path() / "a.JPG", b = media.path() / "b.THM", poster = media.path() / "PosterImage.jpg";
    touch(a);
    touch(b);
    touch(poster);
    CameraRoll roll(media.path().string());
    roll.deleteImages(DeleteCommand({ (media.path() / "never-written.JPG").string(), a.string(), b.string() }));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(poster));
}

TEST(CameraRoll, PhotoNumberFromName)
{
    const std::pair<std::string, int> cases[] = {
        { "IMG_0042.JPG", 42 },
        { "IMG_000", 0 },
        { "sub/IMG_0050.JPG", 50 },
        { "a_b_0007.JPG", 0 }, // the second piece is "b"
        { "IMG_12x.JPG", 12 },
        { "IMG_.JPG", 0 },
        { "IMG_-5.JPG", 0 },
        { "IMG_ 5.JPG", 0 },
        { "photo.JPG", 0 },
        { "", 0 },
        { "_", 0 },
        { "IMG_2147483647.JPG", INT_MAX },
        { "IMG_2147483648.JPG", INT_MAX },
        { "IMG_" + std::string(5000, '9'), INT_MAX },
        { std::string("IMG_\0"
                      "12",
              7),
            0 },
        { "\xC3\x9C_0100.JPG", 100 },
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(photoNumberFromName(name), number) << name;
}

TEST(CameraRoll, ScanOrderFoldsCaseAndPutsUnderscoreBeforeLetters)
{
    std::vector<std::string> names { "IMG_000", "img_0042.jpg", "IMG_0041.JPG", "IMGA.JPG", "IMG_9999.JPG",
        "IMG_10000.JPG" };
    EXPECT_EQ(lastNameInScanOrder(names), "IMGA.JPG");
    names.pop_back();
    names.erase(names.begin() + 3);
    EXPECT_EQ(lastNameInScanOrder(names), "IMG_9999.JPG");
    EXPECT_TRUE(caseInsensitiveLess("img_0041.JPG", "IMG_0042.jpg"));
    EXPECT_FALSE(caseInsensitiveLess("IMG_0042.JPG", "img_0042.jpg"));
    EXPECT_FALSE(caseInsensitiveLess("img_0042.jpg", "IMG_0042.JPG"));
    EXPECT_TRUE(caseInsensitiveLess("zzz", "\xC3\x9C"));
    EXPECT_EQ(lastNameInScanOrder({}), "");
}

TEST(CameraRoll, PicturesFolderFromUserDirs)
{
    const std::string home = "/home/ann";
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ann/Bilder" },
        { "# comment\n  XDG_PICTURES_DIR=\"/srv/photos\"  # trailing\n", "/srv/photos" },
        { "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$1\"\n", "/home/ann/My \"Pics\" $1" },
        { "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/ann/b" },
        { "XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt }, // the home folder: disabled
        { "XDG_PICTURES_DIR=\"$HOME\"\n", std::nullopt },
        { "XDG_PICTURES_DIR=\"$(rm -rf ~)\"\n", std::nullopt }, // never evaluated
        { "XDG_PICTURES_DIR=\"`id`/x\"\n", std::nullopt },
        { "XDG_PICTURES_DIR=\"$HOME/$USER\"\n", std::nullopt },
        { "XDG_PICTURES_DIR=\"$HOMEX/a\"\n", std::nullopt },
        { "XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt }, // relative
        { "XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt }, // unquoted
        { "XDG_PICTURES_DIR=\"$HOME/Pictures\n", std::nullopt }, // unterminated
        { "XDG_PICTURES_DIR=\"/a\"; rm x\n", std::nullopt },
        { "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", std::nullopt },
        { "XDG_PICTURES_DIR=\"/ok\"\r\n", "/ok" },
        { "", std::nullopt },
    };
    for (const auto& [contents, expected] : cases)
        EXPECT_EQ(picturesDirFromUserDirs(contents, home), expected) << contents;
}

TEST(CameraRoll, DefaultMediaBasePathReadsTheUserDirsFile)
{
    TempDirectory config;
    const char* oldHome = std::getenv("HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    std::string savedHome = oldHome ? oldHome : "", savedConfig = oldConfig ? oldConfig : "";
    ::setenv("HOME", "/home/ann", 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    std::string withoutFile = CameraRoll::defaultMediaBasePath();
    std::ofstream(config.path() / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    std::string withFile = CameraRoll::defaultMediaBasePath();
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
    oldConfig ? ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(withoutFile, "/home/ann/Pictures/Lumivane");
    EXPECT_EQ(withFile, "/home/ann/Fotos/Lumivane");
}
