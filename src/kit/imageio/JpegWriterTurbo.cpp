#include "kit/imageio/JpegWriterTurbo.h"

#include "kit/imageio/ExifBuilder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace kit {

namespace {

// libjpeg's errors end its calls by a jump back to compressStrips, with the message kept.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpOnError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr) { }

// Compresses width × height BGRX rows, filled strip by strip into `strip`, into `*buffer`
// (which libjpeg replaces by a malloc'ed one if it runs short). The settings are those
// TurboJPEG gives its compressions (4:2:0, the fast DCT below quality 96, baseline Huffman
// tables, a JFIF header), so that the bytes are the same. Holds no object with a destructor:
// an error jumps back into it.
bool compressStrips(JpegErrors& errors, int width, int height, int quality, const JpegEncoder::RowFiller& fill,
    uint8_t* strip, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnError;
    errors.manager.output_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&info, JCS_YCbCr);
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t(width) * 4;
    JSAMPROW rows[16];
    for (int y = 0; y < height; y += 16) {
        const int count = std::min(16, height - y);
        fill(y, count, strip, rowBytes);
        for (int k = 0; k < count; ++k)
            rows[k] = strip + rowBytes * size_t(k);
        jpeg_write_scanlines(&info, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}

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

Result<std::vector<uint8_t>> JpegEncoder::prepare(
    int width, int height, bool gray, const ImageProperties* properties, int quality)
{
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return makeError(
            "JPEG encode: image size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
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
    return exif;
}

Result<void> JpegEncoder::reserve(int width, int height, int subsampling)
{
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
    return {};
}

Result<void> JpegEncoder::finish(
    std::span<const uint8_t> encoded, const std::vector<uint8_t>& exif, std::vector<uint8_t>& out)
{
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

Result<void> JpegEncoder::encode(
    const Image& image, const ImageProperties* properties, int quality, std::vector<uint8_t>& out)
{
    const int width = image.width();
    const int height = image.height();
    const bool gray = image.format() == PixelFormat::Gray8;
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return makeError(prepare(width, height, gray, properties, quality).error()); // the size's error
    if (image.bytesPerRow() < width * bytesPerPixel(image.format()) || !image.data())
        return makeError("JPEG encode: image rows are shorter than its width");
    auto exif = prepare(width, height, gray, properties, quality);
    if (!exif)
        return makeError(exif.error());

    if (!handle_) {
        handle_ = tjInitCompress();
        if (!handle_)
            return makeError(std::string("JPEG encode: ") + tjGetErrorStr2(nullptr));
    }
    const int subsampling = gray ? TJSAMP_GRAY : TJSAMP_420;
    if (auto reserved = reserve(width, height, subsampling); !reserved)
        return reserved;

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
    return finish(std::span<const uint8_t>(jpeg, jpegSize), *exif, out);
}

Result<void> JpegEncoder::encodeRows(int width, int height, const ImageProperties* properties, int quality,
    const RowFiller& fill, std::vector<uint8_t>& out)
{
    auto exif = prepare(width, height, false, properties, quality);
    if (!exif)
        return makeError(exif.error());
    if (auto reserved = reserve(width, height, TJSAMP_420); !reserved)
        return reserved;
    strip_.resize(size_t(width) * 4 * 16);
    JpegErrors errors {};
    unsigned char* jpeg = buffer_;
    unsigned long jpegSize = bufferSize_;
    const bool compressed = compressStrips(errors, width, height, quality, fill, strip_.data(), &jpeg, &jpegSize);
    // libjpeg allocates a buffer of its own only when ours runs short, and leaves it to us.
    struct Replaced {
        unsigned char* block;
        ~Replaced() { std::free(block); }
    } replaced { jpeg != buffer_ ? jpeg : nullptr };
    if (!compressed)
        return makeError(std::string("JPEG encode: ") + errors.message);
    return finish(std::span<const uint8_t>(jpeg, jpegSize), *exif, out);
}

Result<std::vector<uint8_t>> encodeJpeg(const Image& image, const ImageProperties* properties, int quality)
{
    thread_local JpegEncoder encoder;
    return encoder.encode(image, properties, quality);
}

}
