#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <cstdint>
#include <span>

namespace kit {

// What a JPEG's header says, without decoding the pixels.
struct JpegInfo {
    int width { 0 };
    int height { 0 };
    int components { 0 }; // 1 gray, 3 YCbCr/RGB, 4 CMYK/YCCK.
};

Result<JpegInfo> readJpegHeader(std::span<const uint8_t>);

// Decodes a whole JPEG into a new image of the given format (colour JPEGs become gray when
// Gray8 is asked for, and the other way round). Anything the decoder has to guess around —
// a truncated file, corrupt data — is an error: a partial image is never returned. Rows are
// packed (bytes per row = width × bytes per pixel); BGRX's fourth byte is 0xFF.
// Thread-safe: each thread uses its own decompressor.
Result<ImageRef> decodeJpeg(std::span<const uint8_t>, PixelFormat = PixelFormat::BGRX);

}
