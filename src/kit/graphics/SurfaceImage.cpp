#include "kit/graphics/SurfaceImage.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace kit {

ImageRef imageFromSurface(cairo_surface_t* surface)
{
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
        return nullptr;
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    if (!data)
        return nullptr;
    bool hasAlpha = false;
    if (format == CAIRO_FORMAT_ARGB32) {
        for (int y = 0; y < height && !hasAlpha; ++y) {
            auto row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            for (int x = 0; x < width; ++x) {
                if ((row[x] >> 24) != 0xff) {
                    hasAlpha = true;
                    break;
                }
            }
        }
    }
    return Image::copy(width, height, stride, PixelFormat::BGRX, data, hasAlpha);
}

cairo_surface_t* surfaceForImage(const Image& image)
{
    int width = image.width(), height = image.height();
    if (width <= 0 || height <= 0)
        return nullptr;
    cairo_format_t format = image.hasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    auto address = reinterpret_cast<uintptr_t>(image.data());
    if (image.format() == PixelFormat::BGRX && image.bytesPerRow() % 4 == 0 && address % 4 == 0) {
        // Cairo only reads a source; the const_cast does not lead to writes.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            const_cast<uint8_t*>(image.data()), format, width, height, image.bytesPerRow());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
            return surface;
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    uint8_t* out = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = image.row(y);
        uint8_t* dst = out + size_t(y) * stride;
        if (image.format() == PixelFormat::BGRX) {
            std::memcpy(dst, in, size_t(width) * 4);
            continue;
        }
        auto row = reinterpret_cast<uint32_t*>(dst);
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | uint32_t(in[x]) * 0x010101u;
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}
