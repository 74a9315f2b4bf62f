#include "processing/SaveQueue.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"
#include "platform/PlatformGeneration.h"
#include "processing/CameraRoll.h"
#include "processing/DeleteCommand.h"
#include "processing/QuitCommand.h"

#include <gtest/gtest.h>

#include "kit/graphics/Image.h"
#include "processing/PhotoRenderer.h"
#include "processing/ProcessData.h"
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace lumivane;
namespace fs = std::filesystem;

namespace {

// Real-time safety net for cross-thread waits: a broken implementation fails the test
// instead of hanging it. Correct runs never come near it.
inline constexpr auto safetyTimeout = std::chrono::seconds(20);

inline kit::ImageRef smallImage()
{
    const uint8_t pixels[4] = { 1, 2, 3, 4 };
    return kit::Image::copy(2, 2, 2, kit::PixelFormat::Gray8, pixels);
}

inline std::shared_ptr<ProcessData> shot(int number, int orientation = 1, int autoRotation = 1)
{
    return std::make_shared<ProcessData>(smallImage(), smallImage(), number, 2, 1, orientation, autoRotation, 1.5f);
}

// Records every write; can create the files and hold one call until released.
class RecordingRenderer final : public PhotoRenderer {
public:
    struct Call {
        std::string kind;
        std::string path;
        int sizeFactor;
        float zoom;
        int colorMode;
        int orientation;
    };

    FileOutcome makeThumbnail(
        const kit::Image&, const std::string& path, float zoom, int colorMode, int orientation) override
    {
        record({ "thumbnail", path, 0, zoom, colorMode, orientation });
        return FileOutcome::wasWritten();
    }
    FileOutcome makeImage(const kit::Image&, const std::string& path, int sizeFactor, float zoom, int colorMode,
        int orientation, const ShotInfo&) override
    {
        FileOutcome outcome;
        {
            std::lock_guard lock(mutex_);
            outcome = imageOutcome_;
        }
        record({ outcome.written() ? "image" : "refused image", path, sizeFactor, zoom, colorMode, orientation });
        return outcome;
    }
    void updatePosterImage() override
    {
        std::lock_guard lock(mutex_);
        ++posterUpdates_;
    }
    int posterUpdates()
    {
        std::lock_guard lock(mutex_);
        return posterUpdates_;
    }
    // What becomes of every image file from now on.
    void setImageOutcome(FileOutcome outcome)
    {
        std::lock_guard lock(mutex_);
        imageOutcome_ = std::move(outcome);
    }

    // The write to a path ending in `suffix` waits for release().
    void holdAt(std::string suffix)
    {
        std::lock_guard lock(mutex_);
        holdSuffix_ = std::move(suffix);
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, safetyTimeout, [&] { return held_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    bool waitForCalls(size_t count)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, safetyTimeout, [&] { return calls_.size() >= count; });
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void setWritesFiles(bool writes) { writesFiles_ = writes; }
    // Through FileManager, as the real renderer writes.
    void setWritesAtomically(bool writes) { writesAtomically_ = writes; }

private:
    void record(Call call)
    {
        std::unique_lock lock(mutex_);
        if (writesAtomically_ && call.kind != "refused image") {
            auto data = std::span(reinterpret_cast<const uint8_t*>(call.kind.data()), call.kind.size());
            EXPECT_TRUE(kit::FileManager::defaultManager().writeFileAtomically(call.path, data)) << call.path;
        } else if (writesFiles_ && call.kind != "refused image") {
            std::ofstream(call.path) << call.kind;
        }
        if (!holdSuffix_.empty() && call.path.ends_with(holdSuffix_)) {
            held_ = true;
            cv_.notify_all();
            cv_.wait_for(lock, safetyTimeout, [&] { return released_; });
        }
        calls_.push_back(std::move(call));
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
    std::string holdSuffix_;
    bool held_ { false };
    bool released_ { false };
    bool writesFiles_ { false };
    bool writesAtomically_ { false };
    FileOutcome imageOutcome_ { FileOutcome::wasWritten() };
    int posterUpdates_ { 0 };
};

// Sees the main side of the queue begin to wait, with the queue's count at that moment.
class WaitProbe {
public:
    explicit WaitProbe(SaveQueue& queue)
    {
        queue.setWaitHook([this](size_t count) {
            std::lock_guard lock(mutex_);
            counts_.push_back(count);
            cv_.notify_all();
        });
    }
    // Until the main side waits with `count` records queued.
    bool waitForWaitAt(size_t count)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(
            lock, safetyTimeout, [&] { return std::find(counts_.begin(), counts_.end(), count) != counts_.end(); });
    }
    // The counts of the waits, repeats of the same count (a spurious wake-up) left out.
    std::vector<size_t> distinctCounts()
    {
        std::lock_guard lock(mutex_);
        std::vector<size_t> result;
        for (size_t c : counts_) {
            if (result.empty() || result.back() != c)
                result.push_back(c);
        }
        return result;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<size_t> counts_;
};

class Stray final : public kit::Object {
public:
    std::string_view className() const override { return "Stray"; }
};

const std::vector<std::string> debugLines = { "Processing data", "Done Processing", "found delete command",
    "found quitcommand", "exiting thread, ", "exitting anyway, ", "command not found ",
    "waiting for saving to be done, ", "done saving, ", "Starting to reduce max save queue count",
    "Finished reducing max save queue count" };

// The processing thread's and the termination's debug lines, in order.
std::vector<std::string> queueLines(const kit::LogCapture& capture)
{
    std::vector<std::string> result;
    for (const auto& line : capture.lines()) {
        for (const auto& prefix : debugLines) {
            if (line.starts_with(prefix)) {
                result.push_back(line);
                break;
            }
        }
    }
    return result;
}

std::string readWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

int imageNumberOf(const std::shared_ptr<kit::Object>& record)
{
    auto* data = dynamic_cast<ProcessData*>(record.get());
    return data ? data->getImageNumber() : -1;
}

class SaveQueueTest : public ::testing::Test {
protected:
    TempDirectory media;
    CameraRoll roll { media.path().string() };
    RecordingRenderer renderer;
    SaveQueue queue { roll, renderer };
};

}

TEST_F(SaveQueueTest, RecordsAreHandledInTheOrderTheyEnteredWhateverTheirClass)
{
    kit::LogCapture capture;
    roll.currentFolderNumber = 100;
    queue.addToSaveQueue(shot(1));
    queue.deleteLastPhotos(99); // not queued: a delete command goes in
    queue.addToSaveQueue(std::make_shared<Stray>());
    queue.addToSaveQueue(shot(2));
    queue.initializePhotoProcessingThread();
    queue.waitTillFinishedSaving();

    std::vector<std::string> handled; // the processing thread's lines
    for (const auto& line : queueLines(capture)) {
        if (!line.starts_with("waiting for saving") && !line.starts_with("done saving"))
            handled.push_back(line);
    }
    EXPECT_EQ(handled,
        (std::vector<std::string> { "Processing data", "Done Processing", "found delete command",
            "command not found <Stray>", "Processing data", "Done Processing", "found quitcommand",
            "exiting thread, <Thread PhotoProcessing>" }));
    auto calls = renderer.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[1].path.ends_with("IMG_0001.JPG"));
    EXPECT_TRUE(calls[3].path.ends_with("IMG_0002.JPG"));
}

TEST_F(SaveQueueTest, ProcessPhotoWritesTheThumbnailThenTheImageWithTheShotsValues)
{
    roll.initializeSavingVariables();
    struct Case {
        int orientation, autoRotation, written;
    };
    for (auto c : { Case { 3, 1, 3 }, Case { 5, 1, 5 }, Case { 3, 0, 1 }, Case { 6, 0, 1 } }) {
        SCOPED_TRACE(testing::Message() << c.orientation << " auto " << c.autoRotation);
        RecordingRenderer fresh;
        SaveQueue q(roll, fresh);
        q.processPhoto(ProcessData(smallImage(), smallImage(), 17, 4, 3, c.orientation, c.autoRotation, 2.5f));
        auto calls = fresh.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].kind, "thumbnail");
        EXPECT_EQ(calls[0].path, roll.getThumbPathForIndex(17));
        EXPECT_EQ(calls[1].kind, "image");
        EXPECT_EQ(calls[1].path, roll.getImagePathForIndex(17));
        EXPECT_EQ(calls[1].sizeFactor, 3);
        for (const auto& call : calls) {
            EXPECT_EQ(call.orientation, c.written);
            EXPECT_EQ(call.zoom, 2.5f);
            EXPECT_EQ(call.colorMode, 4);
        }
    }
}

// The poster and the thumbnail files belong to saved shots only. A refused write stops
// presses until a check finds the roll writable; a picture that could not be made does not.
TEST_F(SaveQueueTest, AShotWithoutAnImageFileKeepsNoThumbnailAndLeavesThePoster)
{
    kit::LogCapture capture;
    queue.initializePhotoProcessingThread(); // the scan; then the thread waits for work
    queue.waitUntilIdle();
    int stateChanges = 0;
    roll.setSavingStateHandler([&] { ++stateChanges; });
    renderer.setWritesFiles(true);
    std::ofstream(roll.getPosterImagePath()) << "poster";

    renderer.setImageOutcome({ FileOutcome::Status::NotMade, {} });
    queue.processPhoto(*shot(1));
    EXPECT_FALSE(fs::exists(roll.getThumbPathForIndex(1)));
    EXPECT_EQ(renderer.posterUpdates(), 0);
    EXPECT_TRUE(roll.canSavePictures());
    EXPECT_TRUE(capture.contains("shot 1 not saved: its image file could not be made"));

    testing::internal::CaptureStderr();
    renderer.setImageOutcome(FileOutcome::notWritten("cannot write IMG_0002.JPG: No space left on device"));
    queue.processPhoto(*shot(2));
    queue.processPhoto(*shot(3));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(roll.getThumbPathForIndex(2)));
    EXPECT_FALSE(fs::exists(roll.getThumbPathForIndex(3)));
    EXPECT_EQ(renderer.posterUpdates(), 0);
    EXPECT_FALSE(roll.canSavePictures());
    EXPECT_EQ(roll.savingProblem(), "cannot write IMG_0002.JPG: No space left on device");
    EXPECT_EQ(told,
        "pictures cannot be saved in " + media.path().string()
            + ": cannot write IMG_0002.JPG: No space left on device\n"); // once, not per shot
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(readWholeFile(roll.getPosterImagePath()), "poster");

    // Space again: a shot is written in full, and the check the next press asks for finds
    // the roll writable. Presses while a check waits add no other.
    {
        SaveQueue waiting(roll, renderer);
        waiting.recheckCameraRoll();
        waiting.recheckCameraRoll();
        EXPECT_EQ(waiting.count(), 1u);
    }
    renderer.setImageOutcome(FileOutcome::wasWritten());
    queue.processPhoto(*shot(4));
    EXPECT_TRUE(fs::exists(roll.getThumbPathForIndex(4)));
    EXPECT_EQ(renderer.posterUpdates(), 1);
    roll.nextImageNumber = 9; // shots 1 to 8 were numbered in this run
    testing::internal::CaptureStderr();
    queue.recheckCameraRoll();
    queue.waitUntilIdle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pictures can be saved in " + media.path().string() + " again\n");
    EXPECT_TRUE(roll.canSavePictures());
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(capture.contains("camera roll checked: pictures can be saved"));
    // The check never hands out a number this run has given already.
    EXPECT_EQ(roll.nextImageNumber, 9);
}

TEST_F(SaveQueueTest, BurstUnderWayBlocksUntilTheThreadTakesARecord)
{
    for (int i = 1; i <= 5; ++i)
        queue.addToSaveQueue(shot(i));
    EXPECT_TRUE(queue.isQueueFull()); // a new press is refused

    WaitProbe probe(queue);
    std::shared_ptr<kit::Object> taken;
    std::thread processing([&] {
        if (probe.waitForWaitAt(5))
            taken = queue.removeFromSaveQueue();
    });
    queue.addToSaveQueue(shot(6)); // the next picture of the burst
    processing.join();

    EXPECT_EQ(probe.distinctCounts(), std::vector<size_t> { 5 });
    EXPECT_EQ(imageNumberOf(taken), 1);
    std::vector<int> left;
    while (queue.count() > 0)
        left.push_back(imageNumberOf(queue.removeFromSaveQueue()));
    EXPECT_EQ(left, (std::vector<int> { 2, 3, 4, 5, 6 }));
}

TEST_F(SaveQueueTest, DeleteCommandBypassesTheBound)
{
    roll.currentFolderNumber = 100;
    for (int i = 1; i <= 5; ++i)
        queue.addToSaveQueue(shot(i));
    queue.deleteLastPhotos(42); // returns at once although the queue is full
    EXPECT_EQ(queue.count(), 6u);
    EXPECT_EQ(queue.lastQueueSize(), 5.0f);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(imageNumberOf(queue.removeFromSaveQueue()), i);
    auto command = std::dynamic_pointer_cast<DeleteCommand>(queue.removeFromSaveQueue());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->pathArray(),
        (std::vector<std::string> { roll.getImagePathForIndex(42), roll.getThumbPathForIndex(42) }));
}

TEST_F(SaveQueueTest, DeletingAWaitingShotTakesItsRecordOutWherever)
{
    for (int deleted : { 1, 2, 3 }) { // 1 is the oldest, next to be taken
        SCOPED_TRACE(deleted);
        SaveQueue q(roll, renderer);
        for (int i = 1; i <= 3; ++i)
            q.addToSaveQueue(shot(i));
        q.deleteLastPhotos(deleted);
        std::vector<int> left;
        while (q.count() > 0)
            left.push_back(imageNumberOf(q.removeFromSaveQueue()));
        std::vector<int> expected { 1, 2, 3 };
        expected.erase(std::find(expected.begin(), expected.end(), deleted));
        EXPECT_EQ(left, expected); // and no delete command
    }
}

TEST_F(SaveQueueTest, DeletingAWrittenOrInFlightShotRemovesItsFilesAfterTheyAreWritten)
{
    renderer.setWritesFiles(true);
    renderer.holdAt("IMG_0005.JPG");
    queue.initializePhotoProcessingThread();
    queue.addToSaveQueue(shot(4));
    queue.addToSaveQueue(shot(5));
    ASSERT_TRUE(renderer.waitUntilHeld()); // shot 4 is written, shot 5's image is being written
    std::ofstream(roll.getPosterImagePath()) << "poster";
    std::string image4 = roll.getImagePathForIndex(4), thumb4 = roll.getThumbPathForIndex(4);
    std::string image5 = roll.getImagePathForIndex(5), thumb5 = roll.getThumbPathForIndex(5);
    EXPECT_TRUE(fs::exists(image4));
    EXPECT_TRUE(fs::exists(thumb4));

    queue.deleteLastPhotos(4);
    queue.deleteLastPhotos(5);
    EXPECT_EQ(queue.count(), 2u); // two delete commands wait behind shot 5
    renderer.release();
    queue.waitTillFinishedSaving();

    EXPECT_EQ(renderer.calls().size(), 4u);
    for (const auto& path : { image4, thumb4, image5, thumb5 })
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(roll.getPosterImagePath()));
}

TEST_F(SaveQueueTest, MemoryWarningWaitsUntilOneRecordWaitsThenBoundsAtTwo)
{
    kit::LogCapture capture;
    for (int i = 1; i <= 4; ++i)
        queue.addToSaveQueue(shot(i));
    WaitProbe probe(queue);
    std::thread processing([&] {
        for (size_t waiting = 4; waiting > 1; --waiting) {
            if (!probe.waitForWaitAt(waiting))
                return;
            queue.removeFromSaveQueue();
        }
    });
    queue.reduceMaxSaveQueueLength();
    processing.join();

    EXPECT_EQ(probe.distinctCounts(), (std::vector<size_t> { 4, 3, 2 }));
    EXPECT_EQ(queue.count(), 1u);
    EXPECT_EQ(queue.maxSaveQueue(), 2);

    // A second warning changes nothing, and does not wait for a full queue of two.
    queue.addToSaveQueue(shot(5));
    queue.reduceMaxSaveQueueLength();
    EXPECT_EQ(queue.maxSaveQueue(), 2);
    EXPECT_EQ(queueLines(capture),
        (std::vector<std::string> {
            "Starting to reduce max save queue count", "Finished reducing max save queue count" }));
}

TEST_F(SaveQueueTest, TerminationWritesEveryWaitingShotThenStopsTheThread)
{
    kit::LogCapture capture;
    renderer.holdAt("IMG_0001.THM");
    queue.initializePhotoProcessingThread();
    for (int i = 1; i <= 3; ++i)
        queue.addToSaveQueue(shot(i));
    ASSERT_TRUE(renderer.waitUntilHeld());
    WaitProbe probe(queue);
    std::thread releaser([&] {
        probe.waitForWaitAt(3); // shots 2 and 3 and the quit command wait
        renderer.release();
    });
    queue.waitTillFinishedSaving();
    releaser.join();

    std::vector<std::string> images;
    for (const auto& call : renderer.calls()) {
        if (call.kind == "image")
            images.push_back(fs::path(call.path).filename().string());
    }
    EXPECT_EQ(images, (std::vector<std::string> { "IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG" }));
    EXPECT_TRUE(capture.contains("waiting for saving to be done, <Thread main>, 4"));
    EXPECT_TRUE(capture.contains("found quitcommand"));
    EXPECT_TRUE(capture.contains("exiting thread, <Thread PhotoProcessing>"));
    EXPECT_TRUE(capture.contains("done saving, <Thread main>"));
    EXPECT_EQ(queue.lastQueueSize(), 0.0f);
    queue.waitTillFinishedSaving(); // a second call returns at once
}

TEST_F(SaveQueueTest, TerminationBeforeTheStartReturnsAtOnceUnlessAShotWaits)
{
    kit::LogCapture capture;
    queue.waitTillFinishedSaving();
    EXPECT_FALSE(queue.isStarted());
    EXPECT_FALSE(queue.isReady());
    EXPECT_TRUE(queueLines(capture).empty());

    // A shot that got in before the start is not lost: the thread is started to write it.
    queue.addToSaveQueue(shot(1));
    queue.waitTillFinishedSaving();
    EXPECT_TRUE(queue.isStarted());
    EXPECT_TRUE(queue.isReady());
    ASSERT_EQ(renderer.calls().size(), 2u);
    EXPECT_TRUE(fs::is_directory(media.path() / "DCIM" / "100APPLE" / ".MISC"));
}

TEST_F(SaveQueueTest, OlderPlatformWritesNoneOfTheDebugLines)
{
    setPlatformGeneration(PlatformGeneration::Older);
    kit::LogCapture capture;
    queue.initializePhotoProcessingThread();
    queue.addToSaveQueue(shot(1));
    queue.deleteLastPhotos(7);
    queue.addToSaveQueue(std::make_shared<Stray>());
    queue.waitTillFinishedSaving();
    queue.reduceMaxSaveQueueLength();
    setPlatformGeneration(PlatformGeneration::Reference);

    EXPECT_TRUE(queueLines(capture).empty());
    EXPECT_EQ(queue.maxSaveQueue(), 2);
    ASSERT_EQ(renderer.calls().size(), 2u);
    EXPECT_TRUE(renderer.calls()[0].path.ends_with("100APPLE/IMG_0001.THM"));
}

TEST_F(SaveQueueTest, ProcessingThreadIsReadyOnlyAfterTheScan)
{
    renderer.holdAt("IMG_0001.THM");
    EXPECT_FALSE(queue.isReady());
    queue.initializePhotoProcessingThread();
    queue.addToSaveQueue(shot(1));
    ASSERT_TRUE(renderer.waitUntilHeld()); // the first record is handled after the scan
    EXPECT_TRUE(queue.isReady());
    EXPECT_EQ(roll.nextImageNumber, 1);
    renderer.release();
}

TEST_F(SaveQueueTest, WaitUntilScannedReturnsWithTheRollReadAndNothingElseWaitedFor)
{
    queue.waitUntilScanned(); // not started: nothing to wait for
    EXPECT_FALSE(queue.isStarted());
    std::filesystem::create_directories(media.path() / "DCIM" / "100APPLE");
    std::ofstream(media.path() / "DCIM" / "100APPLE" / "IMG_0007.JPG") << "x";

    renderer.holdAt("IMG_0008.THM");
    queue.addToSaveQueue(shot(8));
    queue.initializePhotoProcessingThread();
    queue.waitUntilScanned();
    EXPECT_TRUE(queue.isReady());
    EXPECT_EQ(roll.nextImageNumber, 8);
    // The shot behind the scan is still being written.
    ASSERT_TRUE(renderer.waitUntilHeld());
    renderer.release();
    queue.waitUntilIdle();
    EXPECT_EQ(renderer.calls().size(), 2u);
}

TEST_F(SaveQueueTest, WaitUntilIdleReturnsOnceTheLastShotIsWrittenAndTheThreadGoesOn)
{
    renderer.holdAt("IMG_0003.JPG"); // the queue is empty while the last image is being written
    queue.initializePhotoProcessingThread();
    for (int i = 1; i <= 3; ++i)
        queue.addToSaveQueue(shot(i));
    ASSERT_TRUE(renderer.waitUntilHeld());
    WaitProbe probe(queue);
    std::thread releaser([&] {
        probe.waitForWaitAt(0); // the main side waits although nothing is queued
        renderer.release();
    });
    queue.waitUntilIdle();
    releaser.join();
    EXPECT_EQ(renderer.calls().size(), 6u);
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.lastQueueSize(), 0.0f);

    // The thread still takes work: a later shot is written by the next wait.
    queue.addToSaveQueue(shot(4));
    queue.waitUntilIdle();
    ASSERT_EQ(renderer.calls().size(), 8u);
    EXPECT_TRUE(renderer.calls()[7].path.ends_with("IMG_0004.JPG"));
    queue.waitTillFinishedSaving();
    queue.waitUntilIdle(); // after termination: returns at once
}

// Each file is synced as it is written and its folder once nothing waits: when wait-saved
// returns, and when the program ends, the shots are durable, and a burst's shots sync each
// folder once.
TEST_F(SaveQueueTest, TheShotsFoldersAreSyncedOnceTheQueueIsEmptyBeforeItSaysSo)
{
    renderer.setWritesAtomically(true);
    renderer.holdAt("IMG_0001.THM"); // the burst's other shots are queued behind it
    queue.initializePhotoProcessingThread();
    queue.waitUntilScanned();
    const uint64_t before = kit::FileManager::folderSyncCount();
    for (int i = 1; i <= 3; ++i)
        queue.addToSaveQueue(shot(i));
    ASSERT_TRUE(renderer.waitUntilHeld());
    renderer.release();
    queue.waitUntilIdle();
    EXPECT_EQ(kit::FileManager::folderSyncCount() - before, 2u) << "the thumbnails' folder and the images'";
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(readWholeFile(roll.getImagePathForIndex(i)), "image");
        EXPECT_EQ(readWholeFile(roll.getThumbPathForIndex(i)), "thumbnail");
    }

    queue.addToSaveQueue(shot(4));
    queue.waitTillFinishedSaving();
    EXPECT_EQ(kit::FileManager::folderSyncCount() - before, 4u);
    EXPECT_EQ(readWholeFile(roll.getImagePathForIndex(4)), "image");
}

TEST_F(SaveQueueTest, WaitUntilIdleBeforeTheStartReturnsAtOnceUnlessAShotWaits)
{
    kit::LogCapture capture;
    queue.waitUntilIdle();
    EXPECT_FALSE(queue.isStarted());

    // A shot queued before the start would never be written: the thread starts early.
    queue.addToSaveQueue(shot(1));
    queue.waitUntilIdle();
    EXPECT_TRUE(queue.isStarted());
    EXPECT_EQ(renderer.calls().size(), 2u);
    EXPECT_TRUE(
        capture.contains("waiting for shots that were queued before the processing thread started: starting it now"));
    queue.initializePhotoProcessingThread(); // the delayed start changes nothing
    queue.addToSaveQueue(shot(2));
    queue.waitUntilIdle();
    EXPECT_EQ(renderer.calls().size(), 4u);
}
