#include "platform/CameraSource.h"

#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "platform/CameraSourceFolder.h"
#include "platform/CameraSourceSpec.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/CameraSourceV4L2.h"

#include <cmath>

namespace lumivane {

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
    kit::ImageRef cropped = (crop.width() == image->width() && crop.height() == image->height()) ? image : image->crop(crop);
    if (!cropped)
        return nullptr;
    if (cropped->width() == width && cropped->height() == height)
        return cropped;
    auto context = kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX);
    if (!context)
        return nullptr;
    context->drawImage(*cropped, { 0, 0, double(width), double(height) });
    return context->makeImage();
}

kit::Result<std::unique_ptr<CameraSource>> openCameraSource(const CameraSourceSpec& spec)
{
    using Kind = CameraSourceSpec::Kind;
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
    case Kind::Automatic:
        break;
    }
    auto camera = CameraSourceV4L2::openFirstUsable();
    if (camera)
        return std::unique_ptr<CameraSource>(camera.releaseValue());
    kit::log("camera: " + camera.error() + "; using the synthetic camera");
    return std::unique_ptr<CameraSource>(std::make_unique<CameraSourceSynthetic>());
}

}
