#include "kit/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {

std::shared_ptr<const Image> Image::create(int width, int height, int bytesPerRow, PixelFormat format,
    std::shared_ptr<const uint8_t[]> buffer, size_t offset, std::string resourceName, bool hasAlpha)
{
    if (width < 0 || height < 0 || !buffer)
        return nullptr;
    if (int64_t(bytesPerRow) < int64_t(width) * bytesPerPixel(format))
        return nullptr;
    auto image = std::shared_ptr<Image>(new Image);
    image->width_ = width;
    image->height_ = height;
    image->bytesPerRow_ = bytesPerRow;
    image->format_ = format;
    image->buffer_ = std::move(buffer);
    image->offset_ = offset;
    image->resourceName_ = std::move(resourceName);
    image->hasAlpha_ = hasAlpha && format == PixelFormat::BGRX;
    return image;
}

std::shared_ptr<const Image> Image::copy(
    int width, int height, int bytesPerRow, PixelFormat format, const uint8_t* pixels, bool hasAlpha)
{
    if (width < 0 || height < 0 || int64_t(bytesPerRow) < int64_t(width) * bytesPerPixel(format))
        return nullptr;
    size_t length = size_t(bytesPerRow) * size_t(height);
    std::shared_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length ? length : 1]);
    if (!buffer)
        return nullptr;
    if (length)
        std::memcpy(buffer.get(), pixels, length);
    return create(width, height, bytesPerRow, format, std::move(buffer), 0, {}, hasAlpha);
}

std::shared_ptr<const Image> Image::crop(Rect rect) const
{
    Rect r = rect.standardized().intersection(Rect(0, 0, width_, height_));
    if (r.isEmpty())
        return nullptr;
    // Round out to whole pixels; the intersection keeps the result inside the image.
    int x0 = int(std::floor(r.minX()));
    int y0 = int(std::floor(r.minY()));
    int x1 = int(std::ceil(r.maxX()));
    int y1 = int(std::ceil(r.maxY()));
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    auto image = std::shared_ptr<Image>(new Image(*this));
    // The representations picture the whole image, not the part cut out.
    image->representations_.clear();
    image->width_ = x1 - x0;
    image->height_ = y1 - y0;
    image->offset_ = offset_ + size_t(y0) * bytesPerRow_ + size_t(x0) * bytesPerPixel(format_);
    return image;
}

std::shared_ptr<const Image> Image::withResourceName(std::string name) const
{
    auto image = std::shared_ptr<Image>(new Image(*this));
    image->resourceName_ = std::move(name);
    return image;
}

std::shared_ptr<const Image> Image::withRepresentations(
    std::vector<std::pair<int, std::shared_ptr<const Image>>> list) const
{
    auto image = std::shared_ptr<Image>(new Image(*this));
    image->representations_.clear();
    for (auto& [scale, picture] : list) {
        if (scale < 2 || !picture || picture->format_ != format_)
            continue;
        if (int64_t(picture->width_) != int64_t(width_) * scale
            || int64_t(picture->height_) != int64_t(height_) * scale)
            continue;
        auto plain = picture->representations_.empty() ? picture : picture->withRepresentations({});
        image->representations_.emplace_back(scale, std::move(plain));
    }
    std::sort(image->representations_.begin(), image->representations_.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    image->representations_.erase(std::unique(image->representations_.begin(), image->representations_.end(),
                                      [](const auto& a, const auto& b) { return a.first == b.first; }),
        image->representations_.end());
    return image;
}

const Image& Image::representationForScale(double pixelsPerPoint) const
{
    // A little slack so that a scale of 2 computed through a transform still counts as 2.
    constexpr double slack = 1e-6;
    if (representations_.empty() || !(pixelsPerPoint > 1 + slack))
        return *this;
    for (const auto& [scale, picture] : representations_) {
        if (scale + slack >= pixelsPerPoint)
            return *picture;
    }
    return *representations_.back().second;
}

std::vector<int> Image::representationScales() const
{
    std::vector<int> out;
    for (const auto& entry : representations_)
        out.push_back(entry.first);
    return out;
}

}
