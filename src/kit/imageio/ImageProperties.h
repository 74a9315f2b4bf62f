#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace kit {

// A position fix to be written into an image file's metadata.
struct GpsProperties {
    // Non-negative decimal degrees; the hemisphere is in the references.
    double latitude { 0 };
    double longitude { 0 };
    std::string latitudeRef; // "N" or "S"
    std::string longitudeRef; // "E" or "W"
};

// When and with what a picture was taken, as photo managers read it. Each empty field is
// left out of the file. Plain ASCII without NULs.
struct CaptureProperties {
    std::string dateTime; // local time of the shot, "YYYY:MM:DD HH:MM:SS"
    std::string subSeconds; // its fraction of a second as digits ("042" for 42 ms)
    std::string utcOffset; // that local time's offset from UTC, "+HH:MM" or "-HH:MM"
    std::string make; // the camera's maker
    std::string model; // the camera's model
    std::string software; // the program that wrote the file

    // The date, fraction and offset of `moment` in the process's local time zone.
    static CaptureProperties at(std::chrono::system_clock::time_point moment);
};

// The metadata written with an encoded image. The pixel size must be the encoded image's.
struct ImageProperties {
    ImageProperties() = default;
    ImageProperties(int width, int height, int orientation = 1, std::optional<GpsProperties> gps = {})
        : pixelWidth(width)
        , pixelHeight(height)
        , orientation(orientation)
        , gps(std::move(gps))
    {
    }

    int pixelWidth { 0 };
    int pixelHeight { 0 };
    int orientation { 1 }; // EXIF orientation, 1 to 8.
    std::optional<GpsProperties> gps;
    CaptureProperties capture;
};

}
