#pragma once

#include "kit/foundation/Condition.h"
#include "kit/foundation/Object.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace kit {
class FolderSyncBatch;
class Thread;
}

namespace lumivane {

class CameraRoll;
class PhotoRenderer;
class ProcessData;
class SavingIndicator;

// The bounded queue of command records and the one processing thread that renders, writes
// and deletes camera-roll files, in the order they were asked for. Held by the application
// delegate for the life of the process, with the camera roll, the renderer and the saving
// indicator it refers to (none of them owned; they must outlive it).
//
// Threads: addToSaveQueue, deleteLastPhotos, reduceMaxSaveQueueLength,
// waitTillFinishedSaving and waitUntilIdle run on the main thread; processPhotoLoop, removeFromSaveQueue and
// processPhoto on the processing thread. saveQueueCondition guards the queue, lastQueueSize
// and changes of max_save_queue.
//
// The queue exists from construction, so a record queued before the thread starts waits
// and is written once the thread runs; the capture code still refuses presses until
// isReady(), because the picture number is known only after the camera-roll scan.
class SaveQueue {
public:
    static constexpr int defaultMaxSaveQueue = 5;
    static constexpr int reducedMaxSaveQueue = 2;

    SaveQueue(CameraRoll&, PhotoRenderer&);
    // Stops a running thread after it has handled every queued record.
    ~SaveQueue();
    SaveQueue(const SaveQueue&) = delete;
    SaveQueue& operator=(const SaveQueue&) = delete;

    // Told "new" after every addToSaveQueue (not owned; may be null).
    void setSavingIndicator(SavingIndicator* indicator) { savingIndicator_ = indicator; }

    // Starts the processing thread, once.
    void initializePhotoProcessingThread();
    bool isStarted() const { return started_; }
    // The thread runs and the camera-roll scan has set the next picture number.
    bool isReady() const;

    // Inserts the newest record, waiting while max_save_queue records wait; the queue keeps
    // its own reference. Then tells the indicator "new".
    void addToSaveQueue(std::shared_ptr<kit::Object> record);
    // Takes the oldest record, waiting while the queue is empty (processing thread).
    std::shared_ptr<kit::Object> removeFromSaveQueue();
    // Under the lock.
    size_t count();
    int maxSaveQueue();
    // count() >= max_save_queue, read together: a press is refused then.
    bool isQueueFull();
    void setMaxSaveQueue(int);
    // Records added since the processing thread last found the queue empty. Written under
    // the lock; read without it (an atomic) by the indicator on the main thread.
    float lastQueueSize() const { return lastQueueSize_; }

    // Lowers the bound to 2, first waiting until at most one record waits; does nothing
    // when the bound is 2 or less already. Blocks the main thread while it waits.
    void reduceMaxSaveQueueLength();

    // Termination: returns once every record queued before the call has been handled and
    // the thread has stopped. Returns at once when the thread never started and nothing
    // waits; records that wait for a thread never started are written first.
    void waitTillFinishedSaving();

    // Blocks the main thread until no record waits and the processing thread is back
    // waiting for work (a script's wait-saved), the shots written durable; the thread keeps
    // running. Returns at once
    // when the thread never started and nothing waits; records that wait for a thread not
    // started yet start it early, with a log line, so that they are written before the
    // return. After termination it returns once the thread has ended.
    void waitUntilIdle();

    // Blocks the main thread until the processing thread has finished its camera-roll scan;
    // returns at once when the thread has not been started.
    void waitUntilScanned();

    // The thread's entry: the camera-roll scan, then one record at a time until a
    // QuitCommand ends the thread. Never returns.
    [[noreturn]] void processPhotoLoop();
    // Makes the shot's thumbnail file, then its image file; syncs both and puts them in
    // place, the thumbnail first; then the poster image (their folders synced once the
    // queue is empty). A shot
    // whose image file cannot be made or written keeps no thumbnail file of its own and
    // leaves the poster as it was; a refused write also tells the camera roll, which then
    // refuses presses until a check finds it writable.
    void processPhoto(const ProcessData&);

    // Pictures cannot be saved: the processing thread reads the camera roll again and
    // checks it (CameraRoll::rescan) after the records queued before. One check waits at
    // most; it goes in past the bound. Main thread.
    void recheckCameraRoll();

    // Deletes the shot numbered `selectedImageIndex`: a record still waiting is taken out of
    // the queue and nothing is written; otherwise a DeleteCommand for its image and
    // thumbnail goes in as the newest record, past the bound. The caller then closes the
    // delete tab and removes the thumbnail.
    void deleteLastPhotos(int selectedImageIndex);

    // Tests: called, with the lock held and the queue's count, each time a main-thread
    // operation is about to wait on saveQueueCondition. Set it before the waits begin.
    void setWaitHook(std::function<void(size_t count)> hook) { waitHook_ = std::move(hook); }

private:
    void waitOnMainThread() KIT_REQUIRES(saveQueueCondition);
    void stopThread();
    // Processing thread: syncs the folders written to since the last time; a failure is
    // logged and refuses presses as a refused write does.
    void syncFolders();

    CameraRoll& cameraRoll_;
    PhotoRenderer& renderer_;
    SavingIndicator* savingIndicator_ { nullptr };

    kit::Condition saveQueueCondition;
    std::deque<std::shared_ptr<kit::Object>> saveQueue KIT_GUARDED_BY(saveQueueCondition); // index 0 newest
    std::atomic<float> lastQueueSize_ { 0 }; // written under saveQueueCondition
    int max_save_queue KIT_GUARDED_BY(saveQueueCondition) { defaultMaxSaveQueue };
    bool threadIdle_ KIT_GUARDED_BY(saveQueueCondition) { false }; // the thread waits for work
    bool scanned_ KIT_GUARDED_BY(saveQueueCondition) { false }; // the camera-roll scan is over
    bool checkQueued_ KIT_GUARDED_BY(saveQueueCondition) { false }; // a CheckRollCommand waits

    std::shared_ptr<kit::Thread> saveThread; // main thread only
    std::atomic<bool> started_ { false };
    bool quitQueued_ { false }; // main thread only
    std::function<void(size_t)> waitHook_;
    kit::FolderSyncBatch* folderSyncs_ { nullptr }; // processing thread only, while it runs
};

}
