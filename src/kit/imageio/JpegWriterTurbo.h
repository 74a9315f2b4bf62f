#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"
#include "kit/imageio/ImageProperties.h"

#include <cstddef>
#include <cstdint>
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

private:
    void* handle_ { nullptr }; // tjhandle, made on first use.
    unsigned char* buffer_ { nullptr }; // From tjAlloc.
    size_t bufferSize_ { 0 };
};

// Encodes with a per-thread JpegEncoder, created on the thread's first call and kept until
// the thread ends (with its output buffer: about 3 bytes a pixel of the largest image).
Result<std::vector<uint8_t>> encodeJpeg(
    const Image&, const ImageProperties* properties, int quality = defaultJpegQuality);

}
