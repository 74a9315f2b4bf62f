#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/LentPixels.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>

namespace kit {

// Colour contexts whose rows cairo accepts (a multiple of 4 bytes) are drawn directly in
// the buffer. Gray contexts, and colour ones with other row lengths, are drawn into an
// RGB24 scratch surface and converted when the pixels are asked for. Gray is
// (77·R + 150·G + 29·B + 128) / 256: the 0.299/0.587/0.114 luma weights in 8-bit fixed point.
struct BitmapContext::Surface {
    bool direct { false };
    int width { 0 }, height { 0 }, bytesPerRow { 0 };
    PixelFormat format { PixelFormat::BGRX };
    LentPixels pixels; // direct: the drawing buffer, lent to the images made of it
    std::shared_ptr<uint8_t[]> snapshot; // scratch: the converted pixels data() returned
    cairo_surface_t* surface { nullptr };
    cairo_t* cr { nullptr };
    // The buffer was lent to an image made from it: unless every such image is gone (and
    // its readers done, whatever thread they ran on), copy it before drawing again.
    bool handedOver { false };

    ~Surface()
    {
        if (cr)
            cairo_destroy(cr);
        if (surface) {
            cairo_surface_finish(surface);
            cairo_surface_destroy(surface);
        }
    }

    // Zeroed (black) pixels; calloc takes large blocks as fresh zero pages, without a pass.
    static std::shared_ptr<uint8_t[]> allocate(size_t length)
    {
        auto* block = static_cast<uint8_t*>(std::calloc(length ? length : 1, 1));
        if (!block)
            return nullptr;
        return std::shared_ptr<uint8_t[]>(block, [](uint8_t* p) { std::free(p); });
    }

    bool attach(cairo_surface_t* s)
    {
        surface = s;
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            return false;
        cr = cairo_create(surface);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            return false;
        // Origin at the bottom left, y up.
        cairo_matrix_t flip;
        cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
        cairo_set_matrix(cr, &flip);
        return true;
    }

    // The pixels in the context's own layout: first row at the top.
    std::shared_ptr<uint8_t[]> convert() const
    {
        auto out = allocate(size_t(bytesPerRow) * height);
        if (!out)
            return nullptr;
        cairo_surface_flush(surface);
        const uint8_t* in = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = in + size_t(y) * stride;
            uint8_t* dst = out.get() + size_t(y) * bytesPerRow;
            if (format == PixelFormat::BGRX) {
                std::memcpy(dst, src, size_t(width) * 4);
                continue;
            }
            auto row = reinterpret_cast<const uint32_t*>(src);
            for (int x = 0; x < width; ++x) {
                uint32_t p = row[x];
                dst[x] = uint8_t((77 * ((p >> 16) & 0xff) + 150 * ((p >> 8) & 0xff) + 29 * (p & 0xff) + 128) >> 8);
            }
        }
        return out;
    }
};

std::unique_ptr<BitmapContext> BitmapContext::create(int width, int height, int bytesPerRow, PixelFormat format)
{
    // Cairo's image surfaces stop at 32767 pixels a side.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    if (int64_t(bytesPerRow) < int64_t(width) * bytesPerPixel(format))
        return nullptr;
    auto s = std::make_unique<Surface>();
    s->width = width;
    s->height = height;
    s->bytesPerRow = bytesPerRow;
    s->format = format;
    s->direct = format == PixelFormat::BGRX && bytesPerRow % 4 == 0;
    if (s->direct) {
        if (!s->pixels.allocate(size_t(bytesPerRow) * height, LentPixels::Fill::Zeroed))
            return nullptr;
        if (!s->attach(
                cairo_image_surface_create_for_data(s->pixels.data(), CAIRO_FORMAT_RGB24, width, height, bytesPerRow)))
            return nullptr;
    } else if (!s->attach(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))) {
        return nullptr;
    }
    return std::unique_ptr<BitmapContext>(new BitmapContext(width, height, bytesPerRow, format, std::move(s)));
}

BitmapContext::BitmapContext(int width, int height, int bytesPerRow, PixelFormat format, std::unique_ptr<Surface> s)
    : GraphicsContext(s->cr, true)
    , width_(width)
    , height_(height)
    , bytesPerRow_(bytesPerRow)
    , format_(format)
    , surface_(std::move(s))
{
}

BitmapContext::~BitmapContext()
{
    // The cairo context dies with the surface; undo the base class's hold on it first.
    releaseCairo();
}

void BitmapContext::willDraw()
{
    Surface& s = *surface_;
    if (!s.handedOver)
        return;
    s.handedOver = false;
    if (s.pixels.returned())
        return; // The images are gone: the buffer is ours again.

    // Copy on write: a new buffer and cairo context carrying the old one's state. The
    // buffer was handed over only outside any saved state and with a rectangular clip, and
    // saving or clipping comes here first, so matrix, path, clip and line settings are all.
    LentPixels pixels;
    cairo_surface_t* surface = pixels.allocate(size_t(s.bytesPerRow) * s.height, LentPixels::Fill::Zeroed)
        ? cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, s.width, s.height, s.bytesPerRow)
        : nullptr;
    cairo_t* cr = surface ? cairo_create(surface) : nullptr;
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        // FIXME: out of memory: keep drawing into the shared buffer, breaking the image's
        // immutability, rather than dropping the drawing. Nothing better is possible here.
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
        return;
    }
    cairo_surface_flush(s.surface);
    std::memcpy(pixels.data(), s.pixels.data(), size_t(s.bytesPerRow) * s.height);
    cairo_surface_mark_dirty(surface);

    cairo_matrix_t matrix;
    cairo_get_matrix(s.cr, &matrix);
    cairo_identity_matrix(s.cr);
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(s.cr);
    if (clips->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < clips->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clips->rectangles[i];
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        cairo_clip(cr);
    }
    cairo_rectangle_list_destroy(clips);
    cairo_set_matrix(s.cr, &matrix);
    cairo_set_matrix(cr, &matrix);
    cairo_path_t* path = cairo_copy_path(s.cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
    cairo_set_line_width(cr, cairo_get_line_width(s.cr));
    cairo_set_line_cap(cr, cairo_get_line_cap(s.cr));
    cairo_set_line_join(cr, cairo_get_line_join(s.cr));
    cairo_set_miter_limit(cr, cairo_get_miter_limit(s.cr));
    // The base class saved the context when it was made and restores it at the end.
    cairo_save(cr);

    cairo_destroy(s.cr);
    cairo_surface_finish(s.surface);
    cairo_surface_destroy(s.surface);
    s.cr = cr;
    s.surface = surface;
    s.pixels = std::move(pixels);
    cr_ = cr;
}

uint8_t* BitmapContext::data()
{
    Surface& s = *surface_;
    if (!s.direct) {
        s.snapshot = s.convert();
        return s.snapshot.get();
    }
    // The caller may write: the image made earlier must not see it.
    willDraw();
    cairo_surface_flush(s.surface);
    cairo_surface_mark_dirty(s.surface);
    return s.pixels.data();
}

ImageRef BitmapContext::makeImage()
{
    Surface& s = *surface_;
    if (!s.direct) {
        auto pixels = s.convert();
        if (!pixels)
            return nullptr;
        return Image::create(width_, height_, bytesPerRow_, format_, std::move(pixels));
    }
    cairo_surface_flush(s.surface);
    bool canHandOver = s.handedOver || savedStateDepth() == 0;
    if (canHandOver && !s.handedOver) {
        cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(s.cr);
        canHandOver = clips->status == CAIRO_STATUS_SUCCESS;
        cairo_rectangle_list_destroy(clips);
    }
    if (!canHandOver)
        return Image::copy(width_, height_, bytesPerRow_, format_, s.pixels.data());
    s.handedOver = true;
    return Image::create(width_, height_, bytesPerRow_, format_, s.pixels.lend());
}

}
