#pragma once

#include "kit/foundation/Time.h"
#include "kit/imageio/ImageDecoder.h"
#include "platform/CameraSource.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kit {
class Timer;
}

namespace lumivane {

// A camera that shows the JPEG and PNG pictures of a folder in turn, each for
// `pictureInterval`, in file-name order, and then starts over. Each picture is decoded
// when its turn comes, centre-cropped to 4:3 and reduced to at most 1600 × 1200 once. A
// file that does not decode, or whose size or header goes beyond `limits` (64 megapixels,
// 256 MB), is skipped, with a log line naming it the first time; when none decodes the
// source fails.
//
// Created and used on the main thread, whose run loop's timer sets the pace. The pictures
// are decoded on a thread of the source's own, which hands each finished frame to the main
// run loop, so a large photo never holds the window. On a manual clock (virtual time) the
// main thread waits for each decode where it asks for it, so that a run on virtual time
// sees the same frames at the same moments on any machine. stop() waits for a decode under
// way to end (at most one picture within the limits).
class CameraSourceFolder final : public CameraSource {
public:
    static constexpr kit::Seconds pictureInterval { 2.0 };
    static constexpr kit::ImageLimits limits {};

    // How a file becomes a picture: kit::decodeImageFile with `limits` unless a test says
    // otherwise. Runs on the source's thread.
    using Decoder = std::function<kit::Result<kit::ImageRef>(const std::filesystem::path&)>;

    // The folder's pictures (by extension: .jpg, .jpeg, .png, any case). An error when the
    // folder cannot be read or holds none.
    static kit::Result<std::unique_ptr<CameraSourceFolder>> open(const std::filesystem::path& folder, Decoder = {});
    ~CameraSourceFolder() override;

    std::string description() const override;
    // Without the folder's path: a picture that leaves the machine does not carry it.
    std::string modelName() const override { return "camera folder"; }
    kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;
    bool hasFrame() const override { return frame_ != nullptr; }
    // A photo stays as it is until the next one's turn, seconds away.
    bool currentFrameIsFresh() const override { return true; }
    kit::ImageRef currentFrame(int width, int height) override;
    FrameJob frameJob(int width, int height) override;

    const std::vector<std::filesystem::path>& files() const { return files_; }
    // The file the current frame came from.
    const std::filesystem::path& currentFile() const;

private:
    // A decoding thread's result: the frame and its file, or no frame when a whole round
    // of the folder found none that decodes.
    struct Picture {
        kit::ImageRef frame;
        size_t index { 0 };
    };

    CameraSourceFolder(std::filesystem::path folder, std::vector<std::filesystem::path> files, Decoder);
    // Main thread: asks the thread for the next picture (on a manual clock, waits for it).
    void requestPicture();
    // Main thread: delivers what the thread has finished, if anything.
    void takePicture();
    // The thread's loop (what it posts checks `running`), and one picture: the next file
    // that decodes, from `next`.
    void decodeLoop(std::weak_ptr<bool> running);
    Picture decodeNext(size_t& next);

    const std::filesystem::path folder_;
    const std::vector<std::filesystem::path> files_;
    const Decoder decode_;

    // Main thread only.
    size_t current_ { 0 };
    kit::ImageRef frame_;
    FrameHandler onFrame_;
    FailureHandler onFailure_;
    std::shared_ptr<kit::Timer> timer_;
    // Alive while started: work posted to the main run loop checks it.
    std::shared_ptr<bool> running_;
    std::thread thread_;

    // The thread's own: which files' failures have been logged (each once per start).
    std::vector<bool> skipReported_;

    std::mutex mutex_;
    std::condition_variable changed_; // a request, a stop or a finished picture
    bool stopRequested_ { false }; // guarded by mutex_
    bool requested_ { false }; // guarded by mutex_: a picture asked for, not yet begun
    bool decoding_ { false }; // guarded by mutex_
    std::optional<Picture> finished_; // guarded by mutex_: decoded, not yet taken by main
};

}
