#pragma once

#include "kit/foundation/Time.h"
#include "platform/CameraSource.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace kit {
class Timer;
}

namespace lumivane {

// A camera that shows the JPEG and PNG pictures of a folder in turn, each for
// `pictureInterval`, in file-name order, and then starts over. Each picture is decoded
// when its turn comes, centre-cropped to 4:3 and reduced to at most 1600 × 1200 once. A
// file that does not decode is skipped with a log line naming it; when none decodes the
// source fails. Main thread only: frames come from a timer of the main run loop.
// FIXME: pictures are decoded on the main thread; a large photo (12 megapixels and up)
// holds the live picture for a tenth of a second or so at each change.
class CameraSourceFolder final : public CameraSource {
public:
    static constexpr kit::Seconds pictureInterval { 2.0 };

    // The folder's pictures (by extension: .jpg, .jpeg, .png, any case). An error when the
    // folder cannot be read or holds none.
    static kit::Result<std::unique_ptr<CameraSourceFolder>> open(const std::filesystem::path& folder);
    ~CameraSourceFolder() override;

    std::string description() const override;
    kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;
    bool hasFrame() const override { return frame_ != nullptr; }
    kit::ImageRef currentFrame(int width, int height) override;

    const std::vector<std::filesystem::path>& files() const { return files_; }
    // The file the current frame came from.
    const std::filesystem::path& currentFile() const;

private:
    CameraSourceFolder(std::filesystem::path folder, std::vector<std::filesystem::path> files);
    // Decodes the next picture that decodes and delivers it; fails the source when a whole
    // round finds none.
    void advance();

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> files_;
    size_t next_ { 0 };
    size_t current_ { 0 };
    kit::ImageRef frame_;
    FrameHandler onFrame_;
    FailureHandler onFailure_;
    std::shared_ptr<kit::Timer> timer_;
    // Alive while started: the first picture's posted work checks it.
    std::shared_ptr<bool> running_;
};

}
