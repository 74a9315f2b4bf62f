#pragma once

#include "kit/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace kit::test {

struct RGB {
    int r { 0 }, g { 0 }, b { 0 };
    friend bool operator==(const RGB&, const RGB&) = default;
    friend std::ostream& operator<<(std::ostream& os, const RGB& c)
    {
        return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
};

// The pixel at (x, y), y counted from the first (top) row; gray images give r = g = b.
inline RGB pixelAt(const Image& image, int x, int y)
{
    const uint8_t* row = image.row(y);
    if (image.format() == PixelFormat::Gray8)
        return { row[x], row[x], row[x] };
    const uint8_t* p = row + 4 * x;
    return { p[2], p[1], p[0] };
}

inline uint8_t alphaAt(const Image& image, int x, int y)
{
    return image.row(y)[4 * x + 3];
}

inline bool near(RGB a, RGB b, int tolerance = 2)
{
    auto close = [&](int u, int v) { return u - v <= tolerance && v - u <= tolerance; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// A BGRX image filled by f(x, y) → RGB.
template<typename F>
ImageRef makeImage(int width, int height, F&& f, int bytesPerRow = 0)
{
    if (!bytesPerRow)
        bytesPerRow = width * 4;
    std::shared_ptr<uint8_t[]> buffer(new uint8_t[size_t(bytesPerRow) * height]());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            RGB c = f(x, y);
            uint8_t* p = buffer.get() + size_t(y) * bytesPerRow + 4 * x;
            p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = 0xff;
        }
    return Image::create(width, height, bytesPerRow, PixelFormat::BGRX, std::move(buffer));
}

// A BGRX image of one colour.
inline ImageRef solidImage(int width, int height, RGB colour)
{
    return makeImage(width, height, [colour](int, int) { return colour; });
}

}
