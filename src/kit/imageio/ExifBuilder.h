#pragma once

#include "kit/foundation/Result.h"
#include "kit/imageio/ImageProperties.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kit {

// Builds the EXIF block of a JPEG file: a complete APP1 segment (marker, length, "Exif"
// header and TIFF structure) carrying the orientation, the pixel size, the resolution, the
// colour space, the EXIF version, what is given of the capture properties (dates with
// their UTC offset, make, model, software) and, when given, the GPS position. `components` is the JPEG's number of
// colour components: 3 for YCbCr, 1 for gray. Fails on properties outside their ranges
// (orientation 1-8, sizes 1-65535, GPS degrees non-negative and in range, references N/S
// and E/W), and on capture properties that are not in their formats. Thread-safe: keeps no state.
Result<std::vector<uint8_t>> buildExifSegment(const ImageProperties&, int components);

// Where an APP1 segment goes in `jpeg`: after the SOI marker and, when the file starts with
// a JFIF APP0 segment, after that (so the file stays a valid JFIF file too). Zero when
// `jpeg` does not start with SOI.
size_t exifInsertionOffset(std::span<const uint8_t> jpeg);

}
