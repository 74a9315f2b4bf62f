#pragma once

#include "kit/graphics/Image.h"

#include <chrono>
#include <optional>
#include <string>

namespace lumivane {

// What became of one of a shot's files.
struct FileOutcome {
    enum class Status {
        NotMade, // nothing to write: the picture could not be rendered or encoded
        NotWritten, // made, but the file system refused the file (`error` says why)
        Written,
    };
    Status status { Status::NotMade };
    std::string error;

    bool written() const { return status == Status::Written; }
    static FileOutcome wasWritten() { return { Status::Written, {} }; }
    static FileOutcome notWritten(std::string error) { return { Status::NotWritten, std::move(error) }; }
};

// When and with what a shot was taken, for its image file's metadata.
struct ShotInfo {
    // The moment the picture was requested (wall clock); none when unknown.
    std::optional<std::chrono::system_clock::time_point> requested;
    std::string make;
    std::string model;
    std::string software;
};

// What the processing thread needs from the renderer: write one shot's thumbnail file and
// its image file, then the poster image. Called on the processing thread only, thumbnail
// first. `colorMode` is 0 to 6, `sizeFactor` 1 large, 2 medium, anything else small,
// `orientation` the device orientation to record (1 portrait when auto-rotation is off),
// `shot` the date, camera and program recorded in the image file.
// A failed write is logged by the renderer; the caller decides what becomes of the shot.
class PhotoRenderer {
public:
    virtual ~PhotoRenderer() = default;
    virtual FileOutcome makeThumbnail(
        const kit::Image& preview, const std::string& path, float zoom, int colorMode, int orientation)
        = 0;
    virtual FileOutcome makeImage(const kit::Image& picture, const std::string& path, int sizeFactor, float zoom,
        int colorMode, int orientation, const ShotInfo& shot)
        = 0;
    // The photo library's poster becomes the thumbnail the latest makeThumbnail made; sent
    // once that shot's image file is written, so that the poster never shows a shot that
    // has no picture. Nothing on the older platform, which has no poster.
    virtual void updatePosterImage() = 0;
};

}
