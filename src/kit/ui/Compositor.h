#pragma once

#include "kit/foundation/Result.h"
#include "kit/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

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
    // The part of `content` that is not transparent (what painting it changes), in its pixels.
    int opaqueX { 0 }, opaqueY { 0 }, opaqueWidth { 0 }, opaqueHeight { 0 };
    // Kept while the container is composed offscreen (during a transition, or turned or
    // translucent), and when Layer::captureContent asks for one; dropped while it is
    // composed straight into the frame.
    cairo_surface_t* containerPicture { nullptr };
    // The scale the container was composed at last (0: never), for a capture.
    double containerScale { 0 };
};

// Renders a window's view tree into a Cairo image surface (RGB24, black behind everything)
// at any scale (fractional included: every view is drawn afresh at it, never a 1× picture
// stretched), using the presentation values of running animations and drawing
// layer transitions. Main thread only; one compositor per window presenter.
//
// Transitions: a container with a layer is composed straight into the frame while nothing
// needs its picture; during a transition (or when turned or translucent) it is composed
// offscreen. When a transition is added to its layer, the container's last picture becomes
// the transition's old content: the one Layer::captureContent took just before the change
// (what the user saw before the swap), else the last one composed offscreen. The new
// content is the live subtree.
class Compositor {
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // The whole window, afresh. The surface stays owned by the compositor and valid until
    // the next render.
    cairo_surface_t* render(Window&, double scale);
    cairo_surface_t* surface() const { return surface_; }
    [[nodiscard]] Result<void> writePNG(const std::string& path) const;

    // Composes the window at `scale` into `target` (an image surface of the window's pixel
    // size, or smaller: what falls outside is cut), which holds what this call composed into
    // it last. Only what changed since then is composed again: the area of the views whose
    // geometry, appearance, place in the tree or drawing changed, less what opaque views over
    // them hide; all of it when `whole` is set or the target, its size or the scale changed.
    // The pixels equal those render() gives. Returns the area composed, in the target's pixels
    // (owned by the compositor, valid until the next call).
    const cairo_region_t* renderInto(cairo_surface_t* target, Window&, double scale, bool whole = false);

    // A picture of a container with a layer as it stands now, at the scale it was composed at
    // last; null when it never was. Kept as its last picture; the caller owns the reference.
    static cairo_surface_t* pictureOfContainer(View&);

    // Whether something changed since the last render, or an animation or transition is
    // under way (a presenter renders again when this is true).
    bool needsFrame(const Window&) const;
    // The same for the window rendered last (true when none was, or it is gone).
    bool needsFrame() const;

    // How many times views' drawRect ran (for tests of the cache).
    uint64_t drawRectCount() const { return drawRectCount_; }
    // How many views' own drawing (background, picture) the last render composed.
    uint64_t composedViewCount() const { return composedViewCount_; }

private:
    struct Impl;
    struct Record;
    cairo_surface_t* surface_ { nullptr };
    double scale_ { 0 };
    const Window* lastWindow_ { nullptr };
    std::weak_ptr<Object> lastWindowRef_;
    bool lastWindowShared_ { false };
    // Whether render() or renderInto() composed a frame yet (needsFrame is true until then).
    bool rendered_ { false };
    uint64_t renderedGeneration_ { ~uint64_t(0) };
    uint64_t drawRectCount_ { 0 };
    uint64_t composedViewCount_ { 0 };

    // renderInto's last frame: its target, and what each view looked like in it.
    cairo_surface_t* target_ { nullptr };
    int targetWidth_ { 0 }, targetHeight_ { 0 };
    double targetScale_ { 0 };
    std::vector<Record> records_;
    std::vector<Record> scratch_; // the next frame's, kept for its room
    cairo_region_t* damage_ { nullptr };
};

namespace detail {
// A counter that every change of a view's geometry, appearance, hierarchy or display marks
// moves on, so that a presenter knows a frame is due.
void noteViewTreeChanged();
uint64_t viewTreeGeneration();
// A fresh content version (View::contentVersion).
uint64_t nextContentVersion();
}

}
