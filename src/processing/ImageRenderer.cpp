#include "processing/ImageRenderer.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "platform/PlatformGeneration.h"
#include "processing/ColorFilters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumivane {

namespace {

// The turns are made with single-precision π and π/2, as the platform's float math has them.
constexpr float pi = 3.14159265358979323846f;
constexpr float halfPi = 1.57079632679489661923f;
constexpr double radiansPerDegree = 0.017453292519943295;

constexpr int thumbnailSide = 75;
constexpr int quickViewWidth = 300;
constexpr int quickViewHeight = 400;

// `extent` / `zoom` in single precision, truncated. A zoom of 0 or below (none taken yet)
// or not a number crops nothing away, like any zoom below 1: the crop is cut to the image.
int cropExtent(float extent, float zoom) {
    float quotient = extent / zoom;
    if (!(quotient > 0) || !(quotient < 1e7f))
        quotient = 1e7f;
    return int(quotient);
}

bool isFilterMode(int colorMode) { return colorMode >= 2 && colorMode <= 6; }

void writeAtomically(const std::string& path, const std::vector<uint8_t>& data, kit::AtomicWrite mode) {
    auto written = kit::FileManager::defaultManager().writeFileAtomically(path, data, mode);
    if (!written)
        kit::logf("ImageRenderer: %s was not written: %s", path.c_str(), written.error().c_str());
}

}

ImageRenderer::ImageRenderer(ImageRendererSettings settings)
    : settings_(std::move(settings)) {
}

ImageRenderer::~ImageRenderer() = default;

int ImageRenderer::exifOrientation(int orientation) {
    switch (orientation) {
    case 3: // landscape left
        return 1;
    case 4: // landscape right
        return 3;
    case 2: // upside down
        return 8;
    default: // portrait, face up or down, unknown
        return 6;
    }
}

std::string ImageRenderer::posterImagePath() const
{
    return settings_.mediaBasePath + "/DCIM/.MISC/PosterImage.jpg";
}

void ImageRenderer::reportColorSpaceFailure() const
{
    if (!isOlderPlatform())
        std::fwrite("Error allocating color space\n", 1, 29, stderr);
}

void ImageRenderer::reportContextFailure() const
{
    if (!isOlderPlatform())
        std::fwrite("Bitmap Context not created!", 1, 27, stderr);
}

const std::vector<uint8_t>* ImageRenderer::encode(const kit::Image& image, const kit::ImageProperties* properties) {
    if (auto encoded = encoder_.encode(image, properties, kit::defaultJpegQuality, jpeg_); !encoded) {
        kit::logf("ImageRenderer: %s", encoded.error().c_str());
        return nullptr;
    }
    return &jpeg_;
}

uint8_t* ImageRenderer::filterBuffer(size_t length) {
    // Reused only once the image made from it last time is gone.
    if (filterBuffer_ && filterBuffer_.use_count() == 1 && filterBufferLength_ >= length)
        return filterBuffer_.get();
    filterBuffer_.reset();
    auto* block = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!block)
        return nullptr;
    filterBuffer_ = std::shared_ptr<uint8_t[]>(block, [](uint8_t* p) { std::free(p); });
    filterBufferLength_ = length;
    return block;
}

void ImageRenderer::filterInPlace(uint8_t* pixels, size_t n, int colorMode) {
    if (colorMode == 2)
        sephiaTransformInto(pixels, pixels, n);
    else
        inverseTransformInto(pixels, pixels, n);
}

kit::ImageRef ImageRenderer::accentIntoBuffer(const kit::Image& image, int colorMode) {
    uint8_t* out = filterBuffer(image.byteLength());
    if (!out)
        return nullptr;
    const size_t n = image.byteLength() / 4;
    singleColorFilterInto(image.data(), out, n, size_t(image.height()), colorMode - 4);
    // The filter writes whole pixels; a trailing partial pixel (odd row lengths) is 0.
    std::memset(out + n * 4, 0, image.byteLength() - n * 4);
    return kit::Image::create(image.width(), image.height(), image.bytesPerRow(), kit::PixelFormat::BGRX, filterBuffer_);
}

kit::BitmapContext* ImageRenderer::fullSizeContext(int width, int height, bool gray) {
    kit::PixelFormat format = gray ? kit::PixelFormat::Gray8 : kit::PixelFormat::BGRX;
    if (!context_ || context_->width() != width || context_->height() != height || context_->format() != format) {
        context_.reset();
        context_ = kit::BitmapContext::create(width, height, width * kit::bytesPerPixel(format), format);
    }
    return context_.get();
}

void ImageRenderer::makeImage(const kit::Image& picture, const std::string& path, int sizeFactor, float zoom,
    int colorMode, int orientation) {
    const int cropW = cropExtent(1600, zoom), cropH = cropExtent(1200, zoom);
    kit::ImageRef crop = picture.crop(kit::Rect((1600 - cropW) / 2, (1200 - cropH) / 2, cropW, cropH));
    if (!crop) {
        kit::log("ImageRenderer: the picture holds nothing to crop");
        return;
    }

    const int width = sizeFactor == 1 ? 1600 : sizeFactor == 2 ? 1280 : 960;
    const int height = sizeFactor == 1 ? 1200 : sizeFactor == 2 ? 960 : 720;
    const bool gray = colorMode == 1;
    if (gray && settings_.faults.failColorSpace) {
        reportColorSpaceFailure();
        return;
    }
    if (settings_.faults.failContext) {
        reportContextFailure();
        return;
    }

    kit::ImageRef image;
    // A crop of exactly the output size is drawn unscaled, which is a copy: use its pixels
    // as they are (the encoder and the filters read any row length; the accent, which works
    // on the flat run, needs packed rows).
    const bool unscaled = !gray && crop->format() == kit::PixelFormat::BGRX && !crop->hasAlpha()
        && crop->width() == width && crop->height() == height;
    if (unscaled && colorMode == 0) {
        image = crop;
    } else if (unscaled && (colorMode == 2 || colorMode == 3)) {
        uint8_t* out = filterBuffer(size_t(width) * height * 4);
        if (!out) {
            kit::log("ImageRenderer: out of memory for the image");
            return;
        }
        for (int y = 0; y < height; ++y) {
            uint8_t* row = out + size_t(y) * width * 4;
            if (colorMode == 2)
                sephiaTransformInto(crop->row(y), row, size_t(width));
            else
                inverseTransformInto(crop->row(y), row, size_t(width));
        }
        image = kit::Image::create(width, height, width * 4, kit::PixelFormat::BGRX, filterBuffer_);
    } else if (unscaled && isFilterMode(colorMode) && crop->bytesPerRow() == width * 4) {
        image = accentIntoBuffer(*crop, colorMode);
    } else {
        kit::BitmapContext* context = fullSizeContext(width, height, gray);
        if (!context) {
            reportContextFailure();
            return;
        }
        // The draw covers the whole context; only a source with alpha lets old pixels through.
        if (crop->hasAlpha())
            context->clearRect(kit::Rect(0, 0, width, height));
        context->drawImage(*crop, kit::Rect(0, 0, width, height));
        if (colorMode == 2 || colorMode == 3)
            filterInPlace(context->data(), size_t(width) * height, colorMode);
        image = context->makeImage();
        if (image && colorMode >= 4 && colorMode <= 6)
            image = accentIntoBuffer(*image, colorMode);
    }
    crop.reset();
    if (!image) {
        kit::log("ImageRenderer: out of memory for the image");
        return;
    }

    kit::ImageProperties properties { width, height, exifOrientation(orientation), std::nullopt };
    if (settings_.gpsProvider) {
        if (std::optional<kit::GpsProperties> fix = settings_.gpsProvider()) {
            // The position's float values, without sign: the hemisphere is in the references.
            fix->latitude = std::fabs(float(fix->latitude));
            fix->longitude = std::fabs(float(fix->longitude));
            properties.gps = std::move(fix);
        }
    }
    const std::vector<uint8_t>* jpeg = encode(*image, &properties);
    image.reset();
    if (!jpeg)
        return;
    writeAtomically(path, *jpeg, kit::AtomicWrite::NoReplace);
}

void ImageRenderer::makeThumbnail(const kit::Image& preview, const std::string& path, float zoom, int colorMode,
    int orientation) {
    const int side = cropExtent(320, zoom);
    const int offset = (320 - side) / 2;
    kit::ImageRef square = preview.crop(kit::Rect(70, 0, 320, 320));
    kit::ImageRef crop = square ? square->crop(kit::Rect(offset, offset, side, side)) : nullptr;
    square.reset();
    if (!crop) {
        kit::log("ImageRenderer: the preview holds nothing to crop");
        return;
    }

    const bool gray = colorMode == 1;
    if (gray && settings_.faults.failColorSpace) {
        reportColorSpaceFailure();
        return;
    }
    std::unique_ptr<kit::BitmapContext> context;
    if (!settings_.faults.failContext) {
        context = gray ? kit::BitmapContext::create(thumbnailSide, thumbnailSide, thumbnailSide, kit::PixelFormat::Gray8)
                       : kit::BitmapContext::create(thumbnailSide, thumbnailSide, thumbnailSide * 4, kit::PixelFormat::BGRX);
    }
    if (!context) {
        reportContextFailure();
        return;
    }

    switch (orientation) {
    case 3:
        break;
    case 4:
        context->translate(75, 75);
        context->rotate(pi);
        break;
    case 2:
        context->translate(75, 0);
        context->rotate(halfPi);
        break;
    default:
        context->translate(0, 75);
        context->rotate(-halfPi);
        break;
    }
    context->drawImage(*crop, kit::Rect(0, 0, thumbnailSide, thumbnailSide));
    if (colorMode == 2 || colorMode == 3)
        filterInPlace(context->data(), size_t(thumbnailSide) * thumbnailSide, colorMode);
    kit::ImageRef image = context->makeImage();
    if (image && colorMode >= 4 && colorMode <= 6)
        image = singleColorFilter(*image, colorMode - 4);
    if (!image) {
        kit::log("ImageRenderer: out of memory for the thumbnail");
        return;
    }
    const std::vector<uint8_t>* jpeg = encode(*image, nullptr);
    if (!jpeg)
        return;
    writeAtomically(path, *jpeg, kit::AtomicWrite::NoReplace);
    // The photo library's poster follows the latest shot, so it is replaced every time.
    if (!isOlderPlatform())
        writeAtomically(posterImagePath(), *jpeg, kit::AtomicWrite::Replace);
}

kit::ImageRef ImageRenderer::transformImage(const kit::Image& preview, float angle, float zoomValue, int colorStatus) {
    const int cropW = cropExtent(400, zoomValue), cropH = cropExtent(300, zoomValue);
    kit::ImageRef crop = preview.crop(kit::Rect((400 - cropW) / 2, (300 - cropH) / 2, cropW, cropH));
    if (!crop) {
        kit::log("ImageRenderer: the preview holds nothing to crop");
        return nullptr;
    }
    const bool gray = colorStatus == 1;
    std::unique_ptr<kit::BitmapContext> context;
    if (!settings_.faults.failContext && !(gray && settings_.faults.failColorSpace)) {
        context = gray ? kit::BitmapContext::create(quickViewWidth, quickViewHeight, 400, kit::PixelFormat::Gray8)
                       : kit::BitmapContext::create(quickViewWidth, quickViewHeight, 1600, kit::PixelFormat::BGRX);
    }
    if (!context) {
        kit::log("ImageRenderer: no context for the quick view");
        return nullptr;
    }
    context->translate(0, 400);
    context->rotate(float(double(angle) * radiansPerDegree));
    context->drawImage(*crop, kit::Rect(0, 0, 400, 300));
    // The row padding is part of the filtered run, as the filters define it.
    if (colorStatus == 2 || colorStatus == 3)
        filterInPlace(context->data(), size_t(1600 / 4) * quickViewHeight, colorStatus);
    kit::ImageRef image = context->makeImage();
    if (image && colorStatus >= 4 && colorStatus <= 6)
        image = singleColorFilter(*image, colorStatus - 4);
    return image;
}

}
