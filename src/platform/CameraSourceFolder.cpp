#include "platform/CameraSourceFolder.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <pthread.h>
#include <system_error>

namespace lumivane {

namespace {

constexpr int maximumWidth = 1600;
constexpr int maximumHeight = 1200;

bool isPictureName(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

}

kit::Result<std::unique_ptr<CameraSourceFolder>> CameraSourceFolder::open(
    const std::filesystem::path& folder, Decoder decoder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return kit::makeError("camera folder " + folder.string() + ": not a folder that can be read");
    std::vector<std::filesystem::path> files;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return kit::makeError("camera folder " + folder.string() + ": cannot be read (" + error.message() + ")");
    for (const auto& entry : it) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError) && isPictureName(entry.path()))
            files.push_back(entry.path());
    }
    if (files.empty())
        return kit::makeError("camera folder " + folder.string() + ": holds no JPEG or PNG pictures");
    std::sort(files.begin(), files.end());
    if (!decoder)
        decoder = [](const std::filesystem::path& path) { return kit::decodeImageFile(path, limits); };
    return std::unique_ptr<CameraSourceFolder>(new CameraSourceFolder(folder, std::move(files), std::move(decoder)));
}

CameraSourceFolder::CameraSourceFolder(
    std::filesystem::path folder, std::vector<std::filesystem::path> files, Decoder decoder)
    : folder_(std::move(folder))
    , files_(std::move(files))
    , decode_(std::move(decoder))
{
}

CameraSourceFolder::~CameraSourceFolder()
{
    stop();
}

std::string CameraSourceFolder::description() const
{
    return "camera folder " + folder_.string();
}

const std::filesystem::path& CameraSourceFolder::currentFile() const
{
    return files_[current_];
}

kit::Result<void> CameraSourceFolder::start(FrameHandler onFrame, FailureHandler onFailure)
{
    stop();
    onFrame_ = std::move(onFrame);
    onFailure_ = std::move(onFailure);
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        requested_ = false;
        finished_.reset();
    }
    running_ = std::make_shared<bool>(true);
    try {
        thread_ = std::thread([this, running = std::weak_ptr<bool>(running_)] { decodeLoop(running); });
    } catch (const std::system_error& error) {
        running_.reset();
        return kit::makeError(description() + ": cannot start its thread (" + error.what() + ")");
    }
    // The first picture is asked for at the loop's next turn, so none comes inside start().
    kit::RunLoop::main().post([this, running = std::weak_ptr<bool>(running_)] {
        if (running.lock())
            requestPicture();
    });
    timer_ = kit::RunLoop::main().scheduleTimer(pictureInterval, true, [this](kit::Timer&) { requestPicture(); });
    return {};
}

void CameraSourceFolder::stop()
{
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    running_.reset();
    onFrame_ = nullptr;
    onFailure_ = nullptr;
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopRequested_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

void CameraSourceFolder::requestPicture()
{
    {
        std::lock_guard lock(mutex_);
        // One request at most: turns that come while a picture is decoding are not piled up.
        requested_ = true;
    }
    changed_.notify_all();
    if (!kit::RunLoop::main().clock().isManual())
        return;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !requested_ && !decoding_; });
    }
    takePicture();
}

void CameraSourceFolder::takePicture()
{
    std::optional<Picture> picture;
    {
        std::lock_guard lock(mutex_);
        picture.swap(finished_);
    }
    if (!picture || !running_)
        return;
    if (picture->frame) {
        frame_ = std::move(picture->frame);
        current_ = picture->index;
        if (onFrame_)
            onFrame_();
        return;
    }
    // Nothing decodes: the camera has nothing to show, now or later.
    auto onFailure = std::move(onFailure_);
    stop();
    frame_ = nullptr;
    if (onFailure)
        onFailure(description() + ": none of its " + std::to_string(files_.size()) + " pictures can be decoded");
}

void CameraSourceFolder::decodeLoop(std::weak_ptr<bool> running)
{
    pthread_setname_np(pthread_self(), "camera folder");
    skipReported_.assign(files_.size(), false);
    size_t next = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopRequested_ || requested_; });
            if (stopRequested_)
                return;
            requested_ = false;
            decoding_ = true;
        }
        Picture picture = decodeNext(next);
        {
            std::lock_guard lock(mutex_);
            decoding_ = false;
            // A picture the main thread has not taken yet is replaced, not queued.
            finished_ = std::move(picture);
        }
        changed_.notify_all();
        kit::RunLoop::main().post([this, running] {
            if (running.lock())
                takePicture();
        });
    }
}

CameraSourceFolder::Picture CameraSourceFolder::decodeNext(size_t& next)
{
    for (size_t tried = 0; tried < files_.size(); ++tried) {
        size_t index = next;
        next = (next + 1) % files_.size();
        kit::Result<kit::ImageRef> decoded = kit::makeError("out of memory");
        try {
            decoded = decode_(files_[index]);
        } catch (const std::bad_alloc&) {
            // Within the limits, yet more than the machine has now: the next file may fit.
        }
        if (!decoded) {
            if (!skipReported_[index])
                kit::log("camera folder: skipping " + files_[index].string() + ": " + decoded.error());
            skipReported_[index] = true;
            continue;
        }
        const kit::Image& image = **decoded;
        kit::Rect crop = centredCrop4x3(image.width(), image.height());
        int width = int(crop.width()), height = int(crop.height());
        if (width > maximumWidth) {
            width = maximumWidth;
            height = maximumHeight;
        }
        kit::ImageRef frame = fitFrame(*decoded, width, height);
        if (!frame) {
            kit::log("camera folder: skipping " + files_[index].string() + ": cannot be scaled");
            continue;
        }
        return { std::move(frame), index };
    }
    return {};
}

kit::ImageRef CameraSourceFolder::currentFrame(int width, int height)
{
    return fitFrame(frame_, width, height);
}

CameraSource::FrameJob CameraSourceFolder::frameJob(int width, int height)
{
    // The frame is immutable: scaling it may happen anywhere.
    return [frame = frame_, width, height] { return fitFrame(frame, width, height); };
}

}
