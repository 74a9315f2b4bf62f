#include "platform/CameraSourceFolder.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/imageio/ImageDecoder.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lumivane {

namespace {

constexpr int maximumWidth = 1600;
constexpr int maximumHeight = 1200;

bool isPictureName(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

}

kit::Result<std::unique_ptr<CameraSourceFolder>> CameraSourceFolder::open(const std::filesystem::path& folder)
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
    return std::unique_ptr<CameraSourceFolder>(new CameraSourceFolder(folder, std::move(files)));
}

CameraSourceFolder::CameraSourceFolder(std::filesystem::path folder, std::vector<std::filesystem::path> files)
    : folder_(std::move(folder))
    , files_(std::move(files))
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
    onFrame_ = std::move(onFrame);
    onFailure_ = std::move(onFailure);
    // The first picture comes at the loop's next turn, not inside start().
    running_ = std::make_shared<bool>(true);
    kit::RunLoop::main().post([this, running = std::weak_ptr<bool>(running_)] {
        if (running.lock())
            advance();
    });
    timer_ = kit::RunLoop::main().scheduleTimer(pictureInterval, true, [this](kit::Timer&) { advance(); });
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
}

void CameraSourceFolder::advance()
{
    for (size_t tried = 0; tried < files_.size(); ++tried) {
        size_t index = next_;
        next_ = (next_ + 1) % files_.size();
        auto decoded = kit::decodeImageFile(files_[index]);
        if (!decoded) {
            kit::log("camera folder: skipping " + files_[index].string() + ": " + decoded.error());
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
        frame_ = std::move(frame);
        current_ = index;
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

kit::ImageRef CameraSourceFolder::currentFrame(int width, int height)
{
    return fitFrame(frame_, width, height);
}

}
