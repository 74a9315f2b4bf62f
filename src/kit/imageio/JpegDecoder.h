#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <cstdint>
#include <span>
#include <string>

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

// For a camera's motion-JPEG frames, which many webcams send with stray bytes before a
// marker or slightly damaged entropy data: the decoder's warnings are accepted and its best
// picture returned, as long as the frame is whole (it ends with the end-of-image marker,
// padding of zero bytes after it allowed). A frame cut short is an error, so that no picture
// with a gray lower part is ever shown or taken. `warning` receives the decoder's warning,
// if there was one.
Result<ImageRef> decodeCameraFrame(std::span<const uint8_t>, std::string* warning = nullptr);

}
