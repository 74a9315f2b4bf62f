#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kit {

// PNG files through cairo. Decoded images are BGRX; a PNG with transparent pixels keeps
// its alpha, premultiplied, in the fourth byte and the image says hasAlpha(). A truncated
// or corrupt file is an error, never a partial image.
Result<ImageRef> readPNG(const std::filesystem::path&);
Result<ImageRef> decodePNG(std::span<const uint8_t>);

// Writes atomically (FileManager's ReplaceFile: a fresh temporary file beside the target,
// then renamed over it), so a reader sees the old file or the complete new one; anything at
// the path that is not a regular file is refused and left as it is. Gray images are
// written as RGB.
Result<void> writePNG(const Image&, const std::filesystem::path&);

}
