#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kit {

// Bounds on what is decoded: a picture outside them is refused before its pixels are
// allocated (and a file before it is read), whatever its header claims. 64 megapixels as
// BGRX is 256 MB.
struct ImageLimits {
    std::uint64_t maximumPixels { 64ull * 1024 * 1024 };
    std::uint64_t maximumFileBytes { 256ull * 1024 * 1024 };
};

// What a JPEG's or PNG's header says, without decoding the pixels.
struct ImageHeader {
    enum class Format { JPEG, PNG };
    Format format { Format::JPEG };
    int width { 0 };
    int height { 0 };
};

// The header of a JPEG (through the JPEG decoder's header read) or a PNG (its IHDR chunk),
// told apart by their signatures. An error for anything else or a header that gives no
// size.
Result<ImageHeader> readImageHeader(std::span<const uint8_t>);

// Decodes a JPEG or PNG, told apart by their signatures (not by a file name); anything else
// is an error, and so is a picture whose header claims more pixels than the limits allow.
// JPEGs decode to BGRX (see JpegDecoder.h), PNGs as the PNG decoder gives them.
Result<ImageRef> decodeImage(std::span<const uint8_t>, const ImageLimits& = {});

// Reads the file, then decodes it as decodeImage does. A file that is not a regular file or
// is larger than the limits allow is refused before it is read. Errors name the file.
Result<ImageRef> decodeImageFile(const std::filesystem::path&, const ImageLimits& = {});

}
