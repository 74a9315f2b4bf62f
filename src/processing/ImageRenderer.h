#pragma once

#include "kit/graphics/Image.h"
#include "kit/graphics/LentPixels.h"
#include "kit/imageio/ImageProperties.h"
#include "kit/imageio/JpegWriterTurbo.h"
#include "processing/PhotoRenderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class BitmapContext;
}

namespace lumivane {

// Test hooks that make the steps of a rendering fail as if the platform had refused them.
struct RenderFaults {
    bool failColorSpace { false }; // the device gray colour space cannot be made
    bool failContext { false }; // the bitmap context cannot be made
};

struct ImageRendererSettings {
    // The camera roll's root; the poster image goes to <mediaBasePath>/DCIM/.MISC/.
    std::string mediaBasePath;
    // The current position fix, read once per image file; empty when location services are
    // off or no fix has arrived. Signed or not, the renderer writes the absolute values.
    std::function<std::optional<kit::GpsProperties>()> gpsProvider;
    RenderFaults faults;
};

// Renders a shot's pictures: the image file (crop for the zoom, scale to the size, colour
// mode, JPEG with pixel size, EXIF orientation and GPS), the 75×75 thumbnail file turned
// upright with its copy as the poster image, and the quick-view picture.
//
// One renderer belongs to one thread: the processing thread renders the files, the main
// thread the quick view, each with its own renderer. A renderer keeps its full-size
// context, filter buffer and JPEG encoder from shot to shot, so a run of shots allocates
// (and page-faults in) no fresh full-size buffers.
//
// Files are written atomically. The image and thumbnail files never replace an existing
// file (a new shot must not overwrite an old one); the poster image is replaced by every
// saved shot. A failed write is logged and reported to the caller. The renderer creates no
// folders.
class ImageRenderer final : public PhotoRenderer {
public:
    explicit ImageRenderer(ImageRendererSettings = {});
    ~ImageRenderer() override;
    ImageRenderer(const ImageRenderer&) = delete;
    ImageRenderer& operator=(const ImageRenderer&) = delete;

    void setSettings(ImageRendererSettings settings) { settings_ = std::move(settings); }
    const ImageRendererSettings& settings() const { return settings_; }

    // The full picture, taken as 1600×1200, cropped for `zoom` about its centre and scaled
    // to the size for `sizeFactor` (1: 1600×1200, 2: 1280×960, else 960×720). `orientation`
    // is the device orientation after the auto-rotation rule; it sets the EXIF orientation.
    // `shot` gives the dates (the local time of the request), make, model and software.
    FileOutcome makeImage(const kit::Image& picture, const std::string& path, int sizeFactor, float zoom, int colorMode,
        int orientation, const ShotInfo& shot = {}) override;

    // The preview's square of side 320 at (70, 0), cropped for `zoom`, drawn upright into
    // 75×75 and written to `path`; on the reference platform it is also kept as the next
    // poster image, which updatePosterImage() writes.
    FileOutcome makeThumbnail(
        const kit::Image& preview, const std::string& path, float zoom, int colorMode, int orientation) override;
    void updatePosterImage() override;

    // The preview, taken as 400×300, cropped for `zoomValue`, turned by `angle` degrees into
    // a 300-wide, 400-high picture (rows of 400 pixels) and filtered for `colorStatus`: a
    // quarter turn (90 or 270) fills it, no turn or a half turn fits the landscape preview
    // across it between black bars. Null when it cannot be made.
    kit::ImageRef transformImage(const kit::Image& preview, float angle, float zoomValue, int colorStatus);

    // The quick view's turn for an orientation: the one the thumbnail file gets, so that the
    // quick view shows a shot as the photo viewers show its files.
    static float quickViewAngle(int orientation);

    // The EXIF orientation of the image file and the thumbnail's turn for an orientation.
    static int exifOrientation(int orientation);

    std::string posterImagePath() const;

    // Tests: the picture makeImage would encode, as a copy.
    kit::ImageRef renderForTesting(const kit::Image& picture, int sizeFactor, float zoom, int colorMode);

private:
    // A full-size pixel buffer kept from shot to shot; reused once the images made over it
    // last time are gone (on whatever thread they were let go).
    struct Buffer {
        kit::LentPixels pixels;
        uint8_t* take(size_t);
    };
    struct Scaler;

    kit::ImageRef render(const kit::ImageRef& crop, int width, int height, int colorMode, bool& reported);
    // Whether the image file is scaled, filtered and encoded strip by strip
    // (encodeScaledInStrips) rather than made whole first.
    bool encodesInStrips(const kit::Image& crop, int width, int height, int colorMode) const;
    const std::vector<uint8_t>* encodeScaledInStrips(
        const kit::Image& crop, int width, int height, int colorMode, const kit::ImageProperties&);
    // The encoded file, or nothing after an encoder failure (logged).
    const std::vector<uint8_t>* encode(const kit::Image&, const kit::ImageProperties*);
    // Sepia (2) or negative (3) over pixels the renderer owns.
    static void filterInPlace(uint8_t* pixels, size_t n, int colorMode);
    // The accent of modes 4 to 6 into the result buffer.
    kit::ImageRef accentIntoBuffer(const kit::Image&, int colorMode);
    // The crop scaled to width × height as the kit's drawImage scales it, into `buffer`,
    // sepia or negative applied row by row while the row is in cache.
    kit::ImageRef scaleColour(const kit::Image& crop, int width, int height, int colorMode, Buffer&);
    // The kept full-size context (gray, or sources with alpha), made on first use.
    kit::BitmapContext* fullSizeContext(int width, int height, bool gray);
    void reportColorSpaceFailure() const;
    void reportContextFailure() const;

    ImageRendererSettings settings_;
    kit::JpegEncoder encoder_;
    std::vector<uint8_t> jpeg_;
    std::vector<uint8_t> posterJpeg_; // the latest thumbnail, until updatePosterImage()
    std::unique_ptr<kit::BitmapContext> context_;
    Buffer result_; // the image that is encoded
    Buffer scaled_; // the scaled picture the accent reads
    std::unique_ptr<Scaler> scaler_;
};

}
