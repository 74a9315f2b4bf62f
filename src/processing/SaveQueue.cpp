#include "processing/SaveQueue.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Thread.h"
#include "platform/PlatformGeneration.h"
#include "processing/CameraRoll.h"
#include "processing/CheckRollCommand.h"
#include "processing/DeleteCommand.h"
#include "processing/PhotoRenderer.h"
#include "processing/ProcessData.h"
#include "processing/QuitCommand.h"
#include "processing/SavingIndicator.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <typeinfo>

namespace lumivane {

namespace {

// The processing thread's debug lines; the older platform's build writes none of them.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugLog(const char* format, ...)
{
    if (isOlderPlatform())
        return;
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    kit::log(buffer);
}

std::string currentThreadDescription()
{
    if (kit::Thread* thread = kit::Thread::current())
        return thread->description();
    return "<Thread " + kit::Thread::currentName() + ">";
}

template<typename T>
bool isMemberOfClass(const kit::Object& record)
{
    return typeid(record) == typeid(T);
}

}

SaveQueue::SaveQueue(CameraRoll& cameraRoll, PhotoRenderer& renderer)
    : cameraRoll_(cameraRoll)
    , renderer_(renderer)
{
}

SaveQueue::~SaveQueue()
{
    stopThread();
}

void SaveQueue::stopThread()
{
    if (!saveThread)
        return;
    if (!quitQueued_) {
        quitQueued_ = true;
        saveThread->cancel();
        // Past the bound: nothing is left to make room on the main thread's behalf.
        saveQueueCondition.lock();
        saveQueue.push_front(std::make_shared<QuitCommand>());
        lastQueueSize_ = lastQueueSize_ + 1;
        saveQueueCondition.unlock();
        saveQueueCondition.broadcast();
    }
    saveThread->join();
}

void SaveQueue::initializePhotoProcessingThread()
{
    if (started_)
        return;
    saveThread = kit::Thread::create("PhotoProcessing", [this](kit::Thread&) { processPhotoLoop(); });
    started_ = true;
    saveThread->start();
}

bool SaveQueue::isReady() const
{
    return started_ && cameraRoll_.isInitialized();
}

void SaveQueue::waitOnMainThread()
{
    if (waitHook_)
        waitHook_(saveQueue.size());
    saveQueueCondition.wait();
}

void SaveQueue::addToSaveQueue(std::shared_ptr<kit::Object> record)
{
    saveQueueCondition.lock();
    while (saveQueue.size() >= static_cast<size_t>(std::max(max_save_queue, 0)))
        waitOnMainThread();
    saveQueue.push_front(std::move(record));
    lastQueueSize_ = lastQueueSize_ + 1;
    saveQueueCondition.unlock();
    // Every waiter re-tests its own predicate, so waking all of them is always safe.
    saveQueueCondition.broadcast();
    if (savingIndicator_)
        savingIndicator_->fireProgressTimer("new");
}

std::shared_ptr<kit::Object> SaveQueue::removeFromSaveQueue()
{
    saveQueueCondition.lock();
    while (saveQueue.empty()) {
        if (folderSyncs_ && !folderSyncs_->isEmpty()) {
            // The shots written are made durable before anyone hears that nothing waits;
            // never under the lock, which a press takes.
            saveQueueCondition.unlock();
            syncFolders();
            saveQueueCondition.lock();
            continue;
        }
        lastQueueSize_ = 0;
        if (!threadIdle_) {
            // The last record is handled: tell a main-thread waitUntilIdle.
            threadIdle_ = true;
            saveQueueCondition.broadcast();
        }
        saveQueueCondition.wait();
    }
    threadIdle_ = false;
    std::shared_ptr<kit::Object> record = std::move(saveQueue.back());
    saveQueue.pop_back();
    saveQueueCondition.unlock();
    saveQueueCondition.broadcast();
    return record;
}

size_t SaveQueue::count()
{
    kit::Condition::Locker locker(saveQueueCondition);
    return saveQueue.size();
}

int SaveQueue::maxSaveQueue()
{
    kit::Condition::Locker locker(saveQueueCondition);
    return max_save_queue;
}

bool SaveQueue::isQueueFull()
{
    kit::Condition::Locker locker(saveQueueCondition);
    return saveQueue.size() >= static_cast<size_t>(std::max(max_save_queue, 0));
}

void SaveQueue::setMaxSaveQueue(int bound)
{
    {
        kit::Condition::Locker locker(saveQueueCondition);
        max_save_queue = bound;
    }
    saveQueueCondition.broadcast();
}

void SaveQueue::reduceMaxSaveQueueLength()
{
    if (maxSaveQueue() <= reducedMaxSaveQueue)
        return;
    debugLog("Starting to reduce max save queue count");
    saveQueueCondition.lock();
    while (saveQueue.size() > 1)
        waitOnMainThread();
    max_save_queue = reducedMaxSaveQueue;
    saveQueueCondition.unlock();
    debugLog("Finished reducing max save queue count");
}

void SaveQueue::waitTillFinishedSaving()
{
    if (!started_) {
        if (count() == 0)
            return;
        // Shots queued before the thread ran must not be lost at termination.
        kit::log("saving shots that were queued before the processing thread started");
        initializePhotoProcessingThread();
    }
    if (quitQueued_) {
        saveThread->join();
        return;
    }
    quitQueued_ = true;
    saveThread->cancel();
    addToSaveQueue(std::make_shared<QuitCommand>());

    saveQueueCondition.lock();
    while (lastQueueSize_ > 0) {
        debugLog("waiting for saving to be done, %s, %d", currentThreadDescription().c_str(),
            static_cast<int>(lastQueueSize_.load()));
        waitOnMainThread();
    }
    saveQueueCondition.unlock();
    debugLog("done saving, %s", currentThreadDescription().c_str());
    saveThread->join();
}

void SaveQueue::waitUntilIdle()
{
    if (!started_) {
        if (count() == 0)
            return;
        kit::log("waiting for shots that were queued before the processing thread started: starting it now");
        initializePhotoProcessingThread();
    }
    if (quitQueued_) {
        saveThread->join();
        return;
    }
    saveQueueCondition.lock();
    while (!saveQueue.empty() || !threadIdle_)
        waitOnMainThread();
    saveQueueCondition.unlock();
}

void SaveQueue::waitUntilScanned()
{
    if (!started_)
        return;
    saveQueueCondition.lock();
    while (!scanned_)
        waitOnMainThread();
    saveQueueCondition.unlock();
}

void SaveQueue::syncFolders()
{
    if (auto synced = folderSyncs_->sync(); !synced) {
        kit::log("shots may not survive a crash: " + synced.error());
        cameraRoll_.noteWriteFailure(synced.error());
    }
}

void SaveQueue::processPhotoLoop()
{
    // The folders of the files written are synced once the queue is empty (each once for a
    // burst's shots) and before the thread ends; the files themselves are synced as written.
    kit::FolderSyncBatch folderSyncs;
    folderSyncs_ = &folderSyncs;
    cameraRoll_.initializeSavingVariables();
    saveQueueCondition.lock();
    scanned_ = true;
    saveQueueCondition.unlock();
    saveQueueCondition.broadcast();
    for (;;) {
        std::shared_ptr<kit::Object> record = removeFromSaveQueue();
        if (!record) {
            debugLog("command not found (null)");
            continue;
        }
        if (isMemberOfClass<ProcessData>(*record)) {
            debugLog("Processing data");
            try {
                processPhoto(static_cast<const ProcessData&>(*record));
            } catch (const std::exception& error) {
                // An out-of-memory picture costs that shot, not the ones queued behind it.
                kit::log(std::string("shot not saved: ") + error.what());
            }
            debugLog("Done Processing");
        } else if (isMemberOfClass<DeleteCommand>(*record)) {
            debugLog("found delete command");
            cameraRoll_.deleteImages(static_cast<const DeleteCommand&>(*record));
        } else if (isMemberOfClass<CheckRollCommand>(*record)) {
            {
                kit::Condition::Locker locker(saveQueueCondition);
                checkQueued_ = false;
            }
            kit::log(cameraRoll_.rescan() ? "camera roll checked: pictures can be saved"
                                          : "camera roll checked: pictures still cannot be saved");
        } else if (isMemberOfClass<QuitCommand>(*record)) {
            syncFolders();
            folderSyncs_ = nullptr;
            saveQueueCondition.lock();
            lastQueueSize_ = 0;
            saveQueueCondition.unlock();
            saveQueueCondition.broadcast();
            debugLog("found quitcommand");
            record.reset();
            kit::Thread* thread = kit::Thread::current();
            if (thread && thread->isCancelled())
                debugLog("exiting thread, %s", thread->description().c_str());
            else
                debugLog("exitting anyway, %s", currentThreadDescription().c_str());
            kit::Thread::exit();
        } else {
            debugLog("command not found <%s>", std::string(record->className()).c_str());
        }
    }
}

void SaveQueue::processPhoto(const ProcessData& data)
{
    int orientation = data.getOrientation();
    if (data.getAutoRotation() == 0)
        orientation = 1;
    const int number = data.getImageNumber();
    if (!cameraRoll_.ensureFoldersForWrite()) {
        kit::logf("shot %d not saved: the camera roll has no folder to take it", number);
        return;
    }
    const std::string thumbPath = cameraRoll_.getThumbPathForIndex(number);
    const std::string imagePath = cameraRoll_.getImagePathForIndex(number);
    // The shot's files are synced together once both are written and only then put in
    // place, the thumbnail first; the poster, the thumbnail's bytes, is then made another
    // name of the thumbnail file where the file system allows.
    kit::FileWriteBatch files;
    FileOutcome thumbnail;
    if (data.getPreview())
        thumbnail = renderer_.makeThumbnail(
            *data.getPreview(), thumbPath, data.getZoom(), data.getColor(), orientation);
    else
        kit::logf("shot %d has no preview; no thumbnail written", number);
    FileOutcome image;
    if (data.getPicture())
        image = renderer_.makeImage(*data.getPicture(), imagePath, data.getSize(), data.getZoom(), data.getColor(),
            orientation, data.getShot());
    else
        kit::logf("shot %d has no picture; no image written", number);

    if (image.written()) {
        for (auto& [path, result] : files.commit()) {
            if (result)
                continue;
            kit::logf("shot %d: %s was not written: %s", number, path.c_str(), result.error().c_str());
            if (path == imagePath)
                image = FileOutcome::notWritten(result.error());
            else if (path == thumbPath)
                thumbnail = FileOutcome::notWritten(result.error());
        }
    } else if (!files.isEmpty()) {
        // The thumbnail waits in the batch, not in place: it never will be.
        files.discard();
        thumbnail = {};
    }
    if (!image.written()) {
        // A thumbnail put in place never replaces a file, so it is this shot's.
        if (thumbnail.written())
            cameraRoll_.deleteFile(thumbPath);
        kit::logf("shot %d not saved: its image file %s", number,
            image.status == FileOutcome::Status::NotWritten ? ("could not be written: " + image.error).c_str()
                                                            : "could not be made");
        if (image.status == FileOutcome::Status::NotWritten)
            cameraRoll_.noteWriteFailure(image.error);
        return;
    }
    renderer_.updatePosterImage();
    for (auto& [path, result] : files.commit()) {
        if (!result)
            kit::logf("shot %d: %s was not written: %s", number, path.c_str(), result.error().c_str());
    }
    // A poster whose replacement a crash undoes is the previous one, whole: its folder is
    // not worth a sync.
    if (folderSyncs_)
        folderSyncs_->forget(std::filesystem::path(cameraRoll_.getPosterImagePath()).parent_path());
}

void SaveQueue::recheckCameraRoll()
{
    {
        kit::Condition::Locker locker(saveQueueCondition);
        if (checkQueued_)
            return;
        checkQueued_ = true;
        saveQueue.push_front(std::make_shared<CheckRollCommand>());
    }
    saveQueueCondition.broadcast();
}

void SaveQueue::deleteLastPhotos(int selectedImageIndex)
{
    saveQueueCondition.lock();
    bool found = false;
    for (auto it = saveQueue.begin(); it != saveQueue.end(); ++it) {
        if (*it && isMemberOfClass<ProcessData>(**it)
            && static_cast<const ProcessData&>(**it).getImageNumber() == selectedImageIndex) {
            saveQueue.erase(it);
            found = true;
            break;
        }
    }
    if (!found) {
        saveQueue.push_front(std::make_shared<DeleteCommand>(
            std::vector<std::string> { cameraRoll_.getImagePathForIndex(selectedImageIndex),
                cameraRoll_.getThumbPathForIndex(selectedImageIndex) }));
    }
    saveQueueCondition.unlock();
    saveQueueCondition.broadcast();
}

}
