#pragma once

#include <optional>
#include <string>

namespace kit {

// A position fix to be written into an image file's metadata.
struct GpsProperties {
    // Non-negative decimal degrees; the hemisphere is in the references.
    double latitude { 0 };
    double longitude { 0 };
    std::string latitudeRef; // "N" or "S"
    std::string longitudeRef; // "E" or "W"
};

// The metadata written with an encoded image. The pixel size must be the encoded image's.
struct ImageProperties {
    int pixelWidth { 0 };
    int pixelHeight { 0 };
    int orientation { 1 }; // EXIF orientation, 1 to 8.
    std::optional<GpsProperties> gps;
};

}
