#pragma once

#include "kit/foundation/Result.h"
#include "kit/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class Window;

// The compositor's per-view state: the cached picture of a view's own drawing (redrawn
// only when the view is marked for display or its bounds or the scale change), and for
// views with a layer the last picture of the whole container, which a transition added
// later shows as the old content.
struct View::CompositorCache {
    CompositorCache() = default;
    ~CompositorCache();
    CompositorCache(const CompositorCache&) = delete;
    CompositorCache& operator=(const CompositorCache&) = delete;

    cairo_surface_t* content { nullptr };
    Size contentSize;
    Point contentOrigin;
    double contentScale { 0 };
    cairo_surface_t* containerPicture { nullptr };
};

// Renders a window's view tree into a Cairo image surface (RGB24, black behind everything)
// at any scale (fractional included: every view is drawn afresh at it, never a 1× picture
// stretched), using the presentation values of running animations and drawing
// layer transitions. Main thread only; one compositor per window presenter.
//
// Transitions: a container with a layer is composed offscreen each frame and that picture
// is kept; when a transition is added to its layer, the last such picture becomes the
// transition's old content (what the user saw before the swap, which the caller made just
// before adding the transition). The new content is the live subtree.
class Compositor {
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // The surface stays owned by the compositor and valid until the next render.
    cairo_surface_t* render(Window&, double scale);
    cairo_surface_t* surface() const { return surface_; }
    [[nodiscard]] Result<void> writePNG(const std::string& path) const;

    // Whether something changed since the last render, or an animation or transition is
    // under way (a presenter renders again when this is true).
    bool needsFrame(const Window&) const;
    // The same for the window rendered last (true when none was, or it is gone).
    bool needsFrame() const;

    // How many times views' drawRect ran (for tests of the cache).
    uint64_t drawRectCount() const { return drawRectCount_; }

private:
    struct Impl;
    cairo_surface_t* surface_ { nullptr };
    double scale_ { 0 };
    const Window* lastWindow_ { nullptr };
    std::weak_ptr<Object> lastWindowRef_;
    bool lastWindowShared_ { false };
    uint64_t renderedGeneration_ { ~uint64_t(0) };
    uint64_t drawRectCount_ { 0 };
};

namespace detail {
// A counter that every change of a view's geometry, appearance, hierarchy or display marks
// moves on, so that a presenter knows a frame is due.
void noteViewTreeChanged();
uint64_t viewTreeGeneration();
}

}
