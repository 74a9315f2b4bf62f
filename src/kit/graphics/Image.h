#pragma once

#include "kit/graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kit {

enum class PixelFormat {
    // 4 bytes a pixel, memory order blue, green, red, fourth byte (Cairo's RGB24/ARGB32 on
    // little-endian machines). The fourth byte is ignored when the image is opaque.
    BGRX,
    // 8-bit device gray, one byte a pixel.
    Gray8,
};

inline int bytesPerPixel(PixelFormat f)
{
    return f == PixelFormat::BGRX ? 4 : 1;
}

// Immutable pixels, shared cheaply. Bytes per row may exceed width × bytes per pixel.
// A crop may share the parent's buffer (a view into it), so an Image never changes its
// pixels once made; any thread may read it.
class Image {
public:
    // Takes ownership of a buffer of at least bytesPerRow × height bytes (from `offset`).
    // Null when the sizes are negative or the row cannot hold the pixels. `hasAlpha` marks a
    // BGRX image whose fourth byte is a premultiplied alpha (Cairo's ARGB32).
    static std::shared_ptr<const Image> create(int width, int height, int bytesPerRow, PixelFormat,
        std::shared_ptr<const uint8_t[]> buffer, size_t offset = 0, std::string resourceName = {},
        bool hasAlpha = false);
    // Copies the given pixels (bytes per row is kept).
    static std::shared_ptr<const Image> copy(
        int width, int height, int bytesPerRow, PixelFormat, const uint8_t* pixels, bool hasAlpha = false);

    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return bytesPerRow_; }
    PixelFormat format() const { return format_; }
    Size size() const { return { double(width_), double(height_) }; }
    const uint8_t* data() const { return buffer_.get() + offset_; }
    const uint8_t* row(int y) const { return data() + size_t(y) * bytesPerRow_; }
    size_t byteLength() const { return size_t(bytesPerRow_) * height_; }
    // True when the fourth byte of a BGRX image is premultiplied alpha; opaque otherwise.
    bool hasAlpha() const { return hasAlpha_; }

    // The platform's crop: the rectangle (pixel coordinates, origin top left) is
    // intersected with the image and rounded out to whole pixels; null when nothing remains.
    std::shared_ptr<const Image> crop(Rect rect) const;

    // The resource an image was loaded from ("sb_color"), for the view-tree dump.
    const std::string& resourceName() const { return resourceName_; }
    std::shared_ptr<const Image> withResourceName(std::string name) const;

    // Sharper pictures of the same image for screens with more pixels per point: each is
    // exactly `scale` times this image's size (scale 2 or more). The image keeps its size in
    // points (its own pixel size); drawing picks the picture for the pixels it covers.
    // Representations whose size does not match, or whose scale is below 2, are left out.
    std::shared_ptr<const Image> withRepresentations(std::vector<std::pair<int, std::shared_ptr<const Image>>>) const;
    // The picture to draw where one point of this image covers `pixelsPerPoint` device
    // pixels: the smallest representation of at least that scale, else the largest one;
    // this image itself at 1 or below, or when it has none.
    const Image& representationForScale(double pixelsPerPoint) const;
    // The scales of the representations, ascending (1 is this image and not listed).
    std::vector<int> representationScales() const;

    // The buffer, for crops that share it.
    const std::shared_ptr<const uint8_t[]>& buffer() const { return buffer_; }

private:
    Image() = default;
    int width_ { 0 };
    int height_ { 0 };
    int bytesPerRow_ { 0 };
    PixelFormat format_ { PixelFormat::BGRX };
    std::shared_ptr<const uint8_t[]> buffer_;
    size_t offset_ { 0 };
    std::string resourceName_;
    bool hasAlpha_ { false };
    std::vector<std::pair<int, std::shared_ptr<const Image>>> representations_; // ascending scale
};

using ImageRef = std::shared_ptr<const Image>;

}
