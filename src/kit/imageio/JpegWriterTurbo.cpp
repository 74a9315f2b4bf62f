#include "kit/imageio/JpegWriterTurbo.h"

#include "kit/imageio/ExifBuilder.h"

#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <string>

namespace kit {

JpegEncoder::~JpegEncoder()
{
    if (buffer_)
        tjFree(buffer_);
    if (handle_)
        tjDestroy(handle_);
}

Result<std::vector<uint8_t>> JpegEncoder::encode(const Image& image, const ImageProperties* properties, int quality)
{
    std::vector<uint8_t> out;
    if (auto result = encode(image, properties, quality, out); !result)
        return makeError(result.error());
    return out;
}

Result<void> JpegEncoder::encode(
    const Image& image, const ImageProperties* properties, int quality, std::vector<uint8_t>& out)
{
    const int width = image.width();
    const int height = image.height();
    const bool gray = image.format() == PixelFormat::Gray8;
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return makeError(
            "JPEG encode: image size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
    if (image.bytesPerRow() < width * bytesPerPixel(image.format()) || !image.data())
        return makeError("JPEG encode: image rows are shorter than its width");
    if (quality < 1 || quality > 100)
        return makeError("JPEG encode: quality " + std::to_string(quality) + " is not between 1 and 100");
    if (properties && (properties->pixelWidth != width || properties->pixelHeight != height))
        return makeError("JPEG encode: properties give " + std::to_string(properties->pixelWidth) + "x"
            + std::to_string(properties->pixelHeight) + " for a " + std::to_string(width) + "x" + std::to_string(height)
            + " image");

    // Built first: invalid properties fail before any compression work.
    std::vector<uint8_t> exif;
    if (properties) {
        auto segment = buildExifSegment(*properties, gray ? 1 : 3);
        if (!segment)
            return makeError(segment.error());
        exif = segment.releaseValue();
    }

    if (!handle_) {
        handle_ = tjInitCompress();
        if (!handle_)
            return makeError(std::string("JPEG encode: ") + tjGetErrorStr2(nullptr));
    }
    const int subsampling = gray ? TJSAMP_GRAY : TJSAMP_420;
    unsigned long needed = tjBufSize(width, height, subsampling);
    if (needed == static_cast<unsigned long>(-1))
        return makeError(std::string("JPEG encode: ") + tjGetErrorStr2(handle_));
    if (needed > static_cast<unsigned long>(std::numeric_limits<int>::max()))
        return makeError(
            "JPEG encode: image " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
    if (needed > bufferSize_) {
        if (buffer_)
            tjFree(buffer_);
        bufferSize_ = 0;
        buffer_ = tjAlloc(static_cast<int>(needed));
        if (!buffer_)
            return makeError("JPEG encode: out of memory for a " + std::to_string(needed) + "-byte buffer");
        bufferSize_ = needed;
    }

    // TJFLAG_NOREALLOC: TurboJPEG writes into our buffer, which tjBufSize() makes big enough
    // for the worst case, and never allocates one of its own.
    unsigned char* jpeg = buffer_;
    unsigned long jpegSize = bufferSize_;
    if (tjCompress2(handle_, image.data(), width, image.bytesPerRow(), height, gray ? TJPF_GRAY : TJPF_BGRX, &jpeg,
            &jpegSize, subsampling, quality, TJFLAG_NOREALLOC)
        != 0) {
        Error error = makeError(std::string("JPEG encode: ") + tjGetErrorStr2(handle_));
        // A failed compression may leave the handle mid-way; start the next one afresh.
        tjDestroy(handle_);
        handle_ = nullptr;
        return error;
    }

    std::span<const uint8_t> encoded(jpeg, jpegSize);
    size_t insertAt = exif.empty() ? encoded.size() : exifInsertionOffset(encoded);
    if (!exif.empty() && insertAt == 0)
        return makeError("JPEG encode: the encoder's output does not start with SOI");
    out.resize(encoded.size() + exif.size());
    std::memcpy(out.data(), encoded.data(), insertAt);
    if (!exif.empty())
        std::memcpy(out.data() + insertAt, exif.data(), exif.size());
    std::memcpy(out.data() + insertAt + exif.size(), encoded.data() + insertAt, encoded.size() - insertAt);
    return {};
}

Result<std::vector<uint8_t>> encodeJpeg(const Image& image, const ImageProperties* properties, int quality)
{
    thread_local JpegEncoder encoder;
    return encoder.encode(image, properties, quality);
}

}
