#pragma once

// A view's own drawing read back pixel by pixel: drawRect into a Cairo image surface at one
// pixel a point, as the compositor would hand it a layer's context.

#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <ostream>

namespace test_support {

// Red, green and blue of one pixel, 0 to 255.
struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline void PrintTo(const Rgb& p, std::ostream* out)
{
    *out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

class ViewCanvas {
public:
    // Transparent to begin with: pixel() reads premultiplied alpha.
    ViewCanvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
        , cr_(cairo_create(surface_))
    {
    }
    // Opaque, painted in `background`.
    ViewCanvas(int width, int height, kit::Color background)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))
        , cr_(cairo_create(surface_))
    {
        fill(background);
    }
    // The view drawn over its bounds onto an opaque background of its size.
    ViewCanvas(kit::View& view, kit::Color background)
        : ViewCanvas(int(view.bounds().width()), int(view.bounds().height()), background)
    {
        draw(view);
    }
    ~ViewCanvas()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    ViewCanvas(const ViewCanvas&) = delete;
    ViewCanvas& operator=(const ViewCanvas&) = delete;

    void fill(kit::Color color)
    {
        cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
        cairo_paint(cr_);
    }
    void draw(kit::View& view) { draw(view, view.bounds()); }
    // Only `rect` of the view, as a partial redraw asks for it.
    void draw(kit::View& view, kit::Rect rect)
    {
        kit::GraphicsContext context(cr_, false);
        view.drawRect(context, rect);
    }

    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // Blue, green, red and alpha as stored: premultiplied.
    std::array<int, 4> pixel(double x, double y) const
    {
        const uint8_t* p = address(int(x), int(y));
        return { p[0], p[1], p[2], p[3] };
    }
    Rgb at(int x, int y) const
    {
        const uint8_t* p = address(x, y);
        return { p[2], p[1], p[0] };
    }

private:
    const uint8_t* address(int x, int y) const
    {
        cairo_surface_flush(surface_);
        return cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_) + x * 4;
    }

    cairo_surface_t* surface_;
    cairo_t* cr_;
};

}
