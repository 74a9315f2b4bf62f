#include "kit/ui/Compositor.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Png.h"
#include "kit/graphics/SurfaceImage.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kit {

View::CompositorCache::~CompositorCache()
{
    if (content)
        cairo_surface_destroy(content);
    if (containerPicture)
        cairo_surface_destroy(containerPicture);
}

struct Compositor::Impl {
    Compositor& compositor;
    double scale;

    static int pixels(double points, double scale) { return std::max(1, int(std::ceil(points * scale - 1e-9))); }
    // Whether a picture of pixels() × pixels() for this size is exactly its area at the scale,
    // with no partly covered row or column at its edges.
    bool coversWholePixels(Size size) const { return isWhole(size.width * scale) && isWhole(size.height * scale); }
    static bool isWhole(double v) { return v >= 1 && std::abs(v - std::round(v)) < 1e-9; }

    // A cached picture drawn one to one lands on whole device pixels: at a fractional scale a
    // view's origin can fall between pixels, and sampling the picture there would soften it.
    static void alignToPixels(cairo_t* cr)
    {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy == 0 && m.yx == 0 && std::abs(m.xx - 1) < 1e-9 && std::abs(m.yy - 1) < 1e-9) {
            m.x0 = std::round(m.x0);
            m.y0 = std::round(m.y0);
            cairo_set_matrix(cr, &m);
        }
    }

    static View::CompositorCache& cacheOf(View& view)
    {
        if (!view.compositorCache_)
            view.compositorCache_ = std::make_unique<View::CompositorCache>();
        return *view.compositorCache_;
    }

    // Brings the cached picture of the view's own drawing up to date: all of it when the
    // bounds or the scale changed, else only the area marked for display.
    void updateContent(View& view)
    {
        auto& cache = cacheOf(view);
        Rect bounds = view.bounds();
        Rect dirty = view.dirtyRect();
        if (!cache.content || cache.contentSize != bounds.size || cache.contentOrigin != bounds.origin
            || cache.contentScale != scale) {
            if (cache.content)
                cairo_surface_destroy(cache.content);
            cache.content = cairo_image_surface_create(
                CAIRO_FORMAT_ARGB32, pixels(bounds.width(), scale), pixels(bounds.height(), scale));
            cache.contentSize = bounds.size;
            cache.contentOrigin = bounds.origin;
            cache.contentScale = scale;
            dirty = bounds;
        }
        view.clearNeedsDisplay();
        if (dirty.isEmpty())
            return;
        cairo_t* cr = cairo_create(cache.content);
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, -bounds.x(), -bounds.y());
        cairo_rectangle(cr, dirty.x(), dirty.y(), dirty.width(), dirty.height());
        cairo_clip(cr);
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        {
            GraphicsContext context(cr, false);
            view.drawRect(context, dirty);
        }
        cairo_destroy(cr);
        cairo_surface_flush(cache.content);
        ++compositor.drawRectCount_;
    }

    // Draws the view's content (background, own drawing, subviews) in its presentation
    // bounds' coordinates.
    void drawContent(cairo_t* cr, View& view, Rect bounds)
    {
        Color bg = view.backgroundColor();
        if (!bg.isClear()) {
            cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
            cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
            cairo_fill(cr);
        }
        if (view.hasCustomDrawing() && view.isRedrawnWhole() && view.dirtyRect() == bounds && bounds == view.bounds()) {
            // Its cached picture would be all new: drawn here instead, and the stale one dropped.
            auto& cache = cacheOf(view);
            if (cache.content)
                cairo_surface_destroy(cache.content);
            cache.content = nullptr;
            cache.contentSize = {};
            view.clearNeedsDisplay();
            cairo_save(cr);
            cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
            cairo_clip(cr);
            {
                GraphicsContext context(cr, false);
                view.drawRect(context, bounds);
            }
            cairo_restore(cr);
            ++compositor.drawRectCount_;
        } else if (view.hasCustomDrawing()) {
            updateContent(view);
            auto& cache = *view.compositorCache_;
            if (cache.contentSize.width > 0 && cache.contentSize.height > 0) {
                cairo_save(cr);
                cairo_translate(cr, bounds.x(), bounds.y());
                // While the bounds animate, the content is stretched to them.
                cairo_scale(cr, bounds.width() / cache.contentSize.width / scale,
                    bounds.height() / cache.contentSize.height / scale);
                alignToPixels(cr);
                cairo_set_source_surface(cr, cache.content, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            }
        } else {
            view.clearNeedsDisplay();
        }
        if (view.clipsToBounds()) {
            cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
            cairo_clip(cr);
        }
        for (auto& child : std::vector<std::shared_ptr<View>>(view.subviews()))
            drawView(cr, *child);
    }

    // The content of a container with a layer, composed offscreen (at the device scale, its
    // bounds' area); kept as the container's last picture for a later transition.
    // The caller owns the returned reference. Last frame's surface is drawn over again when
    // nothing else holds it (a transition keeps its old content) and its size still fits, so
    // a frame costs no fresh page-sized allocation.
    cairo_surface_t* renderContainer(View& view, Rect bounds)
    {
        auto& cache = cacheOf(view);
        const int width = pixels(bounds.width(), scale), height = pixels(bounds.height(), scale);
        cairo_surface_t* surface = cache.containerPicture;
        const bool reusable = surface && cairo_surface_get_reference_count(surface) == 1
            && cairo_image_surface_get_width(surface) == width && cairo_image_surface_get_height(surface) == height;
        if (!reusable) {
            if (cache.containerPicture)
                cairo_surface_destroy(cache.containerPicture);
            surface = cache.containerPicture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        }
        cairo_t* cr = cairo_create(surface);
        // An opaque background over exactly the whole picture replaces last frame's anyway.
        if (reusable && !(view.backgroundColor().alpha >= 1 && coversWholePixels(bounds.size))) {
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, -bounds.x(), -bounds.y());
        drawContent(cr, view, bounds);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return cairo_surface_reference(surface);
    }

    void paintPicture(cairo_t* cr, cairo_surface_t* picture, Rect bounds, double dx, double dy, double alpha)
    {
        if (!picture || alpha <= 0)
            return;
        cairo_save(cr);
        cairo_translate(cr, bounds.x() + dx, bounds.y() + dy);
        cairo_scale(cr, 1.0 / scale, 1.0 / scale);
        alignToPixels(cr);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }

    // The old and the new picture of a container during a transition, at eased progress p.
    void drawTransition(cairo_t* cr, const Transition& transition, cairo_surface_t* now, Rect bounds, double alpha)
    {
        cairo_surface_t* old = transition.oldContent();
        double p = transition.duration().count() <= 0 ? 1 : transition.progress();
        double w = bounds.width(), h = bounds.height();
        // The direction the new content comes from, as a unit offset.
        double ux = -1, uy = 0; // from the left
        switch (transition.subtype()) {
        case TransitionSubtype::FromRight:
            ux = 1;
            break;
        case TransitionSubtype::FromTop:
            ux = 0;
            uy = -1;
            break;
        case TransitionSubtype::FromBottom:
            ux = 0;
            uy = 1;
            break;
        case TransitionSubtype::None:
        case TransitionSubtype::FromLeft:
            break;
        }
        cairo_push_group(cr);
        switch (transition.type()) {
        case TransitionType::Fade:
            // A true cross-fade: old × (1 − p) + new × p.
            paintPicture(cr, old, bounds, 0, 0, 1 - p);
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
            paintPicture(cr, now, bounds, 0, 0, p);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            break;
        case TransitionType::MoveIn:
            paintPicture(cr, old, bounds, 0, 0, 1);
            paintPicture(cr, now, bounds, ux * w * (1 - p), uy * h * (1 - p), 1);
            break;
        case TransitionType::Push:
            paintPicture(cr, old, bounds, -ux * w * p, -uy * h * p, 1);
            paintPicture(cr, now, bounds, ux * w * (1 - p), uy * h * (1 - p), 1);
            break;
        case TransitionType::Reveal:
            paintPicture(cr, now, bounds, 0, 0, 1);
            paintPicture(cr, old, bounds, -ux * w * p, -uy * h * p, 1);
            break;
        }
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }

    void drawView(cairo_t* cr, View& view)
    {
        if (view.isHidden())
            return;
        double alpha = view.presentationAlpha();
        if (alpha < 0.01)
            return;
        Rect bounds = view.presentationBounds();
        Point center = view.presentationCenter();
        AffineTransform t = view.presentationTransform();

        cairo_save(cr);
        cairo_translate(cr, center.x, center.y);
        cairo_matrix_t m { t.a, t.b, t.c, t.d, t.tx, t.ty };
        if (t.a * t.d - t.b * t.c == 0) {
            cairo_restore(cr);
            return; // collapsed to nothing
        }
        cairo_transform(cr, &m);
        cairo_translate(cr, -bounds.x() - bounds.width() / 2, -bounds.y() - bounds.height() / 2);
        drawSubtree(cr, view, bounds, alpha);
        cairo_restore(cr);
    }

    void drawSubtree(cairo_t* cr, View& view, Rect bounds, double alpha)
    {
        if (view.hasLayer() && !bounds.isEmpty()) {
            cairo_surface_t* picture = renderContainer(view, bounds);
            if (auto transition = view.layer().activeTransition()) {
                if (view.clipsToBounds()) {
                    cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
                    cairo_clip(cr);
                }
                drawTransition(cr, *transition, picture, bounds, alpha);
            } else {
                paintPicture(cr, picture, bounds, 0, 0, alpha);
            }
            cairo_surface_destroy(picture);
            return;
        }
        if (alpha < 1) {
            // A group is as large as the clip: a view without subviews draws only within its
            // bounds (its picture at most a device pixel beyond), so its group need be no larger.
            if (view.subviews().empty()) {
                const double margin = 1 / scale;
                cairo_rectangle(cr, bounds.x() - margin, bounds.y() - margin, bounds.width() + 2 * margin,
                    bounds.height() + 2 * margin);
                cairo_clip(cr);
            }
            cairo_push_group(cr);
            drawContent(cr, view, bounds);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
            return;
        }
        cairo_save(cr);
        drawContent(cr, view, bounds);
        cairo_restore(cr);
    }
};

Compositor::Compositor() = default;

Compositor::~Compositor()
{
    if (surface_)
        cairo_surface_destroy(surface_);
}

cairo_surface_t* Compositor::render(Window& window, double scale)
{
    if (!(scale > 0.01))
        scale = 1;
    Rect bounds = window.presentationBounds();
    int w = Impl::pixels(bounds.width(), scale), h = Impl::pixels(bounds.height(), scale);
    if (!surface_ || cairo_image_surface_get_width(surface_) != w || cairo_image_surface_get_height(surface_) != h) {
        if (surface_)
            cairo_surface_destroy(surface_);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    }
    scale_ = scale;
    lastWindow_ = &window;
    lastWindowRef_ = window.weak_from_this();
    lastWindowShared_ = !lastWindowRef_.expired();
    cairo_t* cr = cairo_create(surface_);
    Impl impl { *this, scale };
    // Black behind everything, unless the window's own opaque background covers the whole
    // surface anyway.
    const bool windowCovers = !window.isHidden() && window.presentationAlpha() >= 1
        && window.backgroundColor().alpha >= 1 && impl.coversWholePixels(bounds.size);
    if (!windowCovers) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -bounds.x(), -bounds.y());
    // The window is the root: its bounds are the surface; its own place is the screen's.
    if (!window.isHidden() && window.presentationAlpha() >= 0.01)
        impl.drawSubtree(cr, window, bounds, window.presentationAlpha());
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    renderedGeneration_ = detail::viewTreeGeneration();
    return surface_;
}

Result<void> Compositor::writePNG(const std::string& path) const
{
    if (!surface_)
        return makeError("nothing has been rendered yet");
    auto image = imageFromSurface(surface_);
    if (!image)
        return makeError("cannot read the rendered picture");
    return kit::writePNG(*image, path);
}

namespace {

bool isAnimating(const View& view)
{
    if (view.isHidden())
        return false;
    if (view.hasRunningAnimations())
        return true;
    if (view.hasLayer() && const_cast<View&>(view).layer().activeTransition())
        return true;
    for (const auto& child : view.subviews()) {
        if (isAnimating(*child))
            return true;
    }
    return false;
}

}

bool Compositor::needsFrame(const Window& window) const
{
    return !surface_ || renderedGeneration_ != detail::viewTreeGeneration() || isAnimating(window);
}

bool Compositor::needsFrame() const
{
    // A window not owned through a shared_ptr is trusted to outlive its compositor.
    if (!lastWindow_ || (lastWindowShared_ && lastWindowRef_.expired()))
        return true;
    return needsFrame(*lastWindow_);
}

}
