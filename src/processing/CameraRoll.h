#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

class DeleteCommand;

// The camera-roll files: the numbered shot folders under mediaBasePath + "/DCIM", the
// start-up scan that chooses the folder and the next picture number, the paths of a shot's
// files and their deletion.
//
// Threads: the scan (initializeSavingVariables) and the deletions run on the processing
// thread; the path operations run on any thread. The folder number and the next image
// number are atomics; the scan is their only writer apart from the picture callback's
// increment of nextImageNumber on the main thread. setMediaBasePath() must not be called
// once the processing thread has started.
class CameraRoll {
public:
    // The highest picture number a folder takes; a folder whose number reaches it is full.
    static constexpr int maxImageNumber = 8998;
    static constexpr int firstFolderNumber = 100;
    static constexpr int lastFolderNumber = 999;

    explicit CameraRoll(std::string mediaBasePath = defaultMediaBasePath());

    // The media folder: $XDG_PICTURES_DIR (from the user-dirs file, never evaluated by a
    // shell) or ~/Pictures, + "/Lumivane".
    static std::string defaultMediaBasePath();

    const std::string& mediaBasePath() const { return mediaBasePath_; }
    void setMediaBasePath(std::string path) { mediaBasePath_ = std::move(path); }

    // The start-up scan, once, on the processing thread before its first record: makes sure
    // the camera-roll root exists (creating the media folder too), removes what interrupted
    // writes left behind, and sets nextImageNumber. isInitialized() is true afterwards.
    void initializeSavingVariables();
    // Chooses currentFolderNumber and returns the next free number in it (1 to 8998). When
    // every folder is full the roll is full (isFull()): the folder number is left at 1000,
    // which is never created, and 1 is returned.
    int getNextFileNumberFromPhotoLibrary();

    bool isInitialized() const { return initialized_; }
    // Every folder from 100 to 999 is full: no shot can be saved.
    bool isFull() const { return full_; }

    // Whether shots can be written: false from a check (the scan's, or checkWritable's)
    // that found the shot folder impossible to make or write or the disk full, or from a
    // shot's file that could not be written (noteWriteFailure), until a later check finds
    // the roll writable again. A full roll is told by isFull() alone. Any thread.
    bool canSavePictures() const { return writable_; }
    // Why shots cannot be written; empty while they can.
    std::string savingProblem() const;
    // Called on the thread that changed canSavePictures(), after the change. Set it before
    // the processing thread starts.
    void setSavingStateHandler(std::function<void()> handler) { savingStateHandler_ = std::move(handler); }
    // The least free space a shot is sure to fit in (the largest picture is well below it).
    static constexpr uint64_t minimumFreeBytes = 4u << 20;

    // Processing thread: makes sure the current shot folder exists and that a file can be
    // made in it, and that the disk has minimumFreeBytes free. True when shots can be
    // written; otherwise canSavePictures() turns false, with the reason.
    bool checkWritable();
    // Processing thread: a shot's file could not be written, for `reason`.
    void noteWriteFailure(const std::string& reason);
    // Processing thread: the scan again, for a roll that could not be written (a folder
    // made writable, a card put back, space freed): the root, the folder and the next
    // number (never lower than the one in use, so that no number of this run is given
    // twice), then checkWritable().
    bool rescan();

    // Paths in the current folder (the one in force at the call).
    std::string getImagePathForIndex(int k) const;
    // In .MISC beside the images; on the older platform beside the image itself.
    std::string getThumbPathForIndex(int k) const;
    std::string getPosterImagePath() const;
    std::string shotFolderPath(int folderNumber) const;

    // Before a shot's files are written: creates the current shot folder and the .MISC
    // folders the writes need, should they be missing (on the older platform only the shot
    // folder). False when the roll is full or the shot folder cannot be made; a missing
    // .MISC folder is logged and only makes the thumbnail write fail.
    bool ensureFoldersForWrite();

    // Deletes every path of the command, in order; errors are ignored.
    void deleteImages(const DeleteCommand&);
    void deleteFile(const std::string& path);

    std::atomic<int> currentFolderNumber { firstFolderNumber };
    // The number the next captured picture receives; set by the scan, then read and
    // increased by the picture callback on the main thread.
    std::atomic<int> nextImageNumber { 0 };

private:
    void createMiscFolders(int folderNumber);
    void prepareRoot();
    // Sets the saving state; on a change, says so once on standard error and in the log,
    // then calls the handler.
    void setSavingProblem(std::string problem);

    std::string mediaBasePath_;
    std::atomic<bool> initialized_ { false };
    std::atomic<bool> full_ { false };
    std::atomic<bool> writable_ { true };
    mutable std::mutex problemMutex_;
    std::string savingProblem_; // guarded by problemMutex_
    std::function<void()> savingStateHandler_;
};

// The number a camera-roll name carries, by the scan's rule: split the name at "_" and
// take the second piece, split that at "." and take the first part, read its leading
// decimal digits. A name without "_", or a piece without leading digits, gives 0. Bytes are
// taken as they are (non-ASCII bytes are never digits); a run of digits too long for an
// int saturates at INT_MAX, which counts as a full folder. Never negative.
int photoNumberFromName(std::string_view name);

// The scan's order: byte-wise after folding ASCII letters to lower case (so "_" sorts
// before letters); bytes outside ASCII compare by value, after every ASCII byte.
bool caseInsensitiveLess(std::string_view a, std::string_view b);
// The name that sorts last in that order, or an empty view for an empty list. Names equal
// in that order carry the same number.
std::string_view lastNameInScanOrder(std::span<const std::string> names);

// The pictures folder named by a user-dirs file's XDG_PICTURES_DIR line: "$HOME/..." or an
// absolute path in double quotes, with the backslash escapes the file format allows. Any
// other form (another variable, a command, a relative path) is ignored, as is a value
// that is just $HOME (the folder is disabled). The last valid line wins.
std::optional<std::string> picturesDirFromUserDirs(std::string_view contents, std::string_view home);

}
