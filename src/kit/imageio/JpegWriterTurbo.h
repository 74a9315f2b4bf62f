#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"
#include "kit/imageio/ImageProperties.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kit {

// The encoder's default quality, used where the caller gives none.
constexpr int defaultJpegQuality = 75;

// Encodes images to baseline JPEG with TurboJPEG: BGRX pixels go in as they are (no
// conversion pass) and become 4:2:0 YCbCr; Gray8 pixels become a one-component gray JPEG.
// With properties, an EXIF block (see ExifBuilder.h) is inserted after the JFIF header;
// without, the file has no EXIF at all.
//
// An encoder keeps its TurboJPEG handle and a TurboJPEG output buffer sized for the largest
// image it has encoded, so a run of same-sized frames compresses without allocating; only
// the result vector is allocated (or, with the overload taking `out`, its capacity reused).
// One encoder belongs to one thread at a time.
class JpegEncoder {
public:
    JpegEncoder() = default;
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // `properties` null: no EXIF. Their pixel size must equal the image's. Quality 1-100.
    Result<std::vector<uint8_t>> encode(
        const Image&, const ImageProperties* properties, int quality = defaultJpegQuality);
    // The same, into `out`, whose contents are replaced and whose capacity is reused.
    Result<void> encode(const Image&, const ImageProperties* properties, int quality, std::vector<uint8_t>& out);

    // The same for a BGRX picture whose rows are made on demand, a strip of up to 16 rows
    // (one row of 4:2:0 blocks) at a time, so that each strip is compressed while it is still
    // in cache: `fill(first, count, pixels, bytesPerRow)` writes rows first to first + count − 1
    // into `pixels`. The bytes are those encode() gives for the same pixels.
    using RowFiller = std::function<void(int first, int count, uint8_t* pixels, size_t bytesPerRow)>;
    Result<void> encodeRows(int width, int height, const ImageProperties* properties, int quality,
        const RowFiller& fill, std::vector<uint8_t>& out);

private:
    // Checks the size, quality and properties and builds the EXIF block; the error text.
    Result<std::vector<uint8_t>> prepare(int width, int height, bool gray, const ImageProperties*, int quality);
    // The output buffer big enough for the worst case of width × height.
    Result<void> reserve(int width, int height, int subsampling);
    // The encoded bytes with the EXIF block inserted, into `out`.
    static Result<void> finish(
        std::span<const uint8_t> encoded, const std::vector<uint8_t>& exif, std::vector<uint8_t>& out);

    void* handle_ { nullptr }; // tjhandle, made on first use.
    unsigned char* buffer_ { nullptr }; // From tjAlloc.
    size_t bufferSize_ { 0 };
    std::vector<uint8_t> strip_; // encodeRows' rows
};

// Encodes with a per-thread JpegEncoder, created on the thread's first call and kept until
// the thread ends (with its output buffer: about 3 bytes a pixel of the largest image).
Result<std::vector<uint8_t>> encodeJpeg(
    const Image&, const ImageProperties* properties, int quality = defaultJpegQuality);

}
