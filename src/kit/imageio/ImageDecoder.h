#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kit {

// Decodes a JPEG or PNG, told apart by their signatures (not by a file name); anything else
// is an error. JPEGs decode to BGRX (see JpegDecoder.h), PNGs as the PNG decoder gives them.
Result<ImageRef> decodeImage(std::span<const uint8_t>);

// Reads the whole file, then decodes it as decodeImage does. Errors name the file.
Result<ImageRef> decodeImageFile(const std::filesystem::path&);

}
