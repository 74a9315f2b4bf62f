#include "platform/CameraSource.h"

#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageScaling.h"
#include "platform/CameraSourceFolder.h"
#include "platform/CameraSourcePipeWire.h"
#include "platform/CameraSourceSpec.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/CameraSourceV4L2.h"

#include <cmath>

namespace lumivane {

CameraSource::FrameJob CameraSource::frameJob(int width, int height)
{
    return [frame = currentFrame(width, height)] { return frame; };
}

kit::Rect centredCrop4x3(int width, int height)
{
    // Compare in integers: width / height against 4 / 3.
    long long w = width, h = height;
    if (w * 3 > h * 4) {
        long long cropWidth = (h * 4 + 1) / 3;
        return { double((w - cropWidth) / 2), 0, double(cropWidth), double(h) };
    }
    long long cropHeight = (w * 3 + 2) / 4;
    return { 0, double((h - cropHeight) / 2), double(w), double(cropHeight) };
}

kit::ImageRef fitFrame(const kit::ImageRef& image, int width, int height)
{
    if (!image || image->width() <= 0 || image->height() <= 0)
        return nullptr;
    if (image->width() == width && image->height() == height)
        return image;
    kit::Rect crop = centredCrop4x3(image->width(), image->height());
    kit::ImageRef cropped = (crop.width() == image->width() && crop.height() == image->height()) ? image
                                                                                                 : image->crop(crop);
    if (!cropped)
        return nullptr;
    if (cropped->width() == width && cropped->height() == height)
        return cropped;
    // A frame a whole number of times the size asked (a preview of a full-size frame) is
    // made directly where that is cheaper, with the bytes Cairo would draw; anything else is
    // drawn.
    if (kit::ImageRef scaled = kit::scaleDownByWholeFactor(*cropped, width, height))
        return scaled;
    auto context = kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX);
    if (!context)
        return nullptr;
    context->drawImage(*cropped, { 0, 0, double(width), double(height) });
    return context->makeImage();
}

kit::Result<std::unique_ptr<CameraSource>> openCameraSource(const CameraSourceSpec& spec, bool* accessRefused)
{
    using Kind = CameraSourceSpec::Kind;
    bool refused = false;
    if (!accessRefused)
        accessRefused = &refused;
    *accessRefused = false;
    switch (spec.kind) {
    case Kind::Synthetic:
        return std::unique_ptr<CameraSource>(std::make_unique<CameraSourceSynthetic>());
    case Kind::Folder: {
        auto folder = CameraSourceFolder::open(spec.path);
        if (!folder)
            return kit::makeError(folder.error());
        return std::unique_ptr<CameraSource>(folder.releaseValue());
    }
    case Kind::V4L2: {
        auto camera = spec.path.empty() ? CameraSourceV4L2::openFirstUsable() : CameraSourceV4L2::open(spec.path);
        if (!camera)
            return kit::makeError(camera.error());
        return std::unique_ptr<CameraSource>(camera.releaseValue());
    }
    case Kind::PipeWire: {
        auto camera = CameraSourcePipeWire::open(spec.path, accessRefused);
        if (!camera)
            return kit::makeError(camera.error());
        return std::unique_ptr<CameraSource>(camera.releaseValue());
    }
    case Kind::Automatic:
        break;
    }
    auto pipeWire = CameraSourcePipeWire::open({}, accessRefused);
    if (pipeWire) {
        kit::log("camera: automatic choice: " + (*pipeWire)->description() + ", the first camera PipeWire offers");
        return std::unique_ptr<CameraSource>(pipeWire.releaseValue());
    }
    if (*accessRefused) {
        // The person's "no" holds for every camera: neither a webcam nor the synthetic scene.
        kit::log("camera: automatic choice: no camera, the camera portal said no (" + pipeWire.error() + ")");
        return kit::makeError(pipeWire.error());
    }
    kit::log("camera: automatic choice: not PipeWire (" + pipeWire.error() + "); trying the webcams");
    auto camera = CameraSourceV4L2::openFirstUsable();
    if (camera) {
        kit::log("camera: automatic choice: " + (*camera)->description() + ", the first usable webcam");
        return std::unique_ptr<CameraSource>(camera.releaseValue());
    }
    kit::log("camera: automatic choice: the synthetic camera (" + camera.error() + ")");
    return std::unique_ptr<CameraSource>(std::make_unique<CameraSourceSynthetic>());
}

std::vector<std::string> availableCameras()
{
    std::vector<std::string> cameras;
    for (const auto& camera : listPipeWireCameras(false).cameras)
        cameras.push_back("pipewire:" + std::to_string(camera.id));
    for (const auto& device : listCameras()) {
        bool readable = device.canCapture && device.error.empty() && chooseCaptureFormat(device.formats).has_value();
        if (readable)
            cameras.push_back("v4l2:" + device.path);
    }
    return cameras;
}

}
