#include "kit/ui/Compositor.h"

#include "kit/ui/Window.h"

#include <cairo.h>

#include <algorithm>

namespace kit {

View::CompositorCache::~CompositorCache()
{
    if (content)
        cairo_surface_destroy(content);
    if (containerPicture)
        cairo_surface_destroy(containerPicture);
}

Compositor::Compositor() = default;

Compositor::~Compositor()
{
    if (surface_)
        cairo_surface_destroy(surface_);
}

// FIXME: the drawing pass is still to come; this renders black.
cairo_surface_t* Compositor::render(Window& window, int scale)
{
    Size size = window.bounds().size;
    int w = std::max(1, int(size.width * scale)), h = std::max(1, int(size.height * scale));
    if (surface_)
        cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    scale_ = scale;
    renderedGeneration_ = detail::viewTreeGeneration();
    return surface_;
}

Result<void> Compositor::writePNG(const std::string& path) const
{
    if (!surface_)
        return makeError("nothing rendered yet");
    if (cairo_surface_write_to_png(surface_, path.c_str()) != CAIRO_STATUS_SUCCESS)
        return makeError("cannot write " + path);
    return {};
}

bool Compositor::needsFrame(const Window&) const
{
    return renderedGeneration_ != detail::viewTreeGeneration();
}

}
