#include "kit/ui/Compositor.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/Png.h"
#include "kit/graphics/SurfaceImage.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kit {

View::CompositorCache::~CompositorCache()
{
    if (content)
        cairo_surface_destroy(content);
    if (containerPicture)
        cairo_surface_destroy(containerPicture);
}

namespace {

using IntRect = cairo_rectangle_int_t;

constexpr IntRect noRect { 0, 0, 0, 0 };

bool isEmpty(const IntRect& r)
{
    return r.width <= 0 || r.height <= 0;
}

IntRect intersect(const IntRect& a, const IntRect& b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return noRect;
    return { x0, y0, x1 - x0, y1 - y0 };
}

IntRect unite(const IntRect& a, const IntRect& b)
{
    if (isEmpty(a))
        return b;
    if (isEmpty(b))
        return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return { x0, y0, x1 - x0, y1 - y0 };
}

bool operator==(const IntRect& a, const IntRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool sameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b)
{
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

// Where a rectangle of user space lands in device pixels: every pixel it touches, and `margin`
// more on each side (filtering and antialiasing reach that far).
IntRect deviceBox(const cairo_matrix_t& m, Rect r, int margin)
{
    if (r.isEmpty())
        return noRect;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point p : { Point { r.minX(), r.minY() }, Point { r.maxX(), r.minY() }, Point { r.minX(), r.maxY() },
             Point { r.maxX(), r.maxY() } }) {
        double x = p.x, y = p.y;
        cairo_matrix_transform_point(&m, &x, &y);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    constexpr double limit = 1 << 28;
    if (!(x0 > -limit && y0 > -limit && x1 < limit && y1 < limit))
        return { -(1 << 28), -(1 << 28), 1 << 29, 1 << 29 };
    const int ix0 = int(std::floor(x0)) - margin, iy0 = int(std::floor(y0)) - margin;
    const int ix1 = int(std::ceil(x1)) + margin, iy1 = int(std::ceil(y1)) + margin;
    return { ix0, iy0, ix1 - ix0, iy1 - iy0 };
}

// The device pixels an axis-aligned rectangle of user space covers whole.
IntRect wholePixels(const cairo_matrix_t& m, Rect r)
{
    if (r.isEmpty() || m.xy != 0 || m.yx != 0)
        return noRect;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_matrix_transform_point(&m, &x0, &y0);
    cairo_matrix_transform_point(&m, &x1, &y1);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    constexpr double slack = 1e-6, limit = 1 << 28;
    if (!(x0 > -limit && y0 > -limit && x1 < limit && y1 < limit))
        return noRect;
    const int ix0 = int(std::ceil(x0 - slack)), iy0 = int(std::ceil(y0 - slack));
    const int ix1 = int(std::floor(x1 + slack)), iy1 = int(std::floor(y1 + slack));
    if (ix1 <= ix0 || iy1 <= iy0)
        return noRect;
    return { ix0, iy0, ix1 - ix0, iy1 - iy0 };
}

// Margin of a view's drawing around its bounds, in device pixels.
constexpr int boxMargin = 2;

// A solid colour composed over RGB24 pixels as Cairo composes it there, byte for byte: each
// byte d becomes min(255, s + d × inverse / 255), the product rounded as Cairo's pixel
// library rounds it ((t + t / 256) / 256 with t = d × inverse + 128).
struct SolidBlend {
    uint32_t source { 0 }; // the premultiplied colour, a pixel's four bytes
    uint32_t inverse { 0 }; // 255 − its alpha
};

uint32_t blendByte(uint32_t d, uint32_t s, uint32_t inverse)
{
    const uint32_t t = d * inverse + 0x80;
    return std::min<uint32_t>(255, s + ((t * 0x101) >> 16));
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void blendRowAvx2(uint32_t* pixels, int count, SolidBlend blend)
{
    const __m256i zero = _mm256_setzero_si256(), inverse = _mm256_set1_epi16(int16_t(blend.inverse));
    const __m256i half = _mm256_set1_epi16(0x80), spread = _mm256_set1_epi16(0x101);
    const __m256i source = _mm256_set1_epi32(int(blend.source));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
        __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), inverse);
        __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), inverse);
        lo = _mm256_mulhi_epu16(_mm256_adds_epu16(lo, half), spread);
        hi = _mm256_mulhi_epu16(_mm256_adds_epu16(hi, half), spread);
        const __m256i out = _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), source);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), out);
    }
    for (; i < count; ++i) {
        const uint32_t d = pixels[i];
        uint32_t out = 0;
        for (int k = 0; k < 32; k += 8)
            out |= blendByte((d >> k) & 255, (blend.source >> k) & 255, blend.inverse) << k;
        pixels[i] = out;
    }
}

// Copies pixels to where nothing will read them again soon (the frame, which the display
// reads next): written past the caches, so the frame's lines are not fetched first only to be
// written over.
__attribute__((target("avx2"))) void streamRowAvx2(uint32_t* to, const uint32_t* from, int count)
{
    int i = 0;
    for (; i < count && (reinterpret_cast<uintptr_t>(to + i) & 31) != 0; ++i)
        to[i] = from[i];
    for (; i + 8 <= count; i += 8)
        _mm256_stream_si256(
            reinterpret_cast<__m256i*>(to + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    for (; i < count; ++i)
        to[i] = from[i];
}

void endStreaming()
{
    _mm_sfence();
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
void blendRowAvx2(uint32_t*, int, SolidBlend) { }
void streamRowAvx2(uint32_t*, const uint32_t*, int) { }
void endStreaming() { }
bool hasAvx2()
{
    return false;
}
#endif

// How Cairo composes `colour` over RGB24 pixels, found by having it do so over every byte
// value; none when that is not the rule above (the colour is then left to Cairo).
std::optional<SolidBlend> solidBlendFor(Color colour)
{
    static std::vector<std::pair<Color, std::optional<SolidBlend>>> known;
    for (const auto& [c, blend] : known) {
        if (c == colour)
            return blend;
    }
    std::optional<SolidBlend> found;
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 1);
    if (cairo_surface_status(probe) == CAIRO_STATUS_SUCCESS) {
        auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(probe));
        cairo_surface_flush(probe);
        for (uint32_t i = 0; i < 256; ++i)
            pixels[i] = i * 0x01010101u;
        cairo_surface_mark_dirty(probe);
        cairo_t* cr = cairo_create(probe);
        cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
        cairo_rectangle(cr, 0, 0, 256, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(probe);
        // Over 0 every byte is the colour's own; the inverse alpha is the one that gives the rest.
        const uint32_t source = pixels[0];
        for (uint32_t inverse = 0; inverse < 256 && !found; ++inverse) {
            bool all = true;
            for (uint32_t i = 0; i < 256 && all; ++i) {
                for (int k = 0; k < 32 && all; k += 8)
                    all = blendByte(i, (source >> k) & 255, inverse) == ((pixels[i] >> k) & 255);
            }
            if (all)
                found = SolidBlend { source, inverse };
        }
    }
    cairo_surface_destroy(probe);
    if (known.size() < 64)
        known.emplace_back(colour, found);
    return found;
}

}

// What a view looked like in a frame composed by renderInto, and what that frame does with
// it. Records are in drawing order (a view, then its subviews' subtrees).
struct Compositor::Record {
    const View* view { nullptr };
    uint64_t version { 0 };
    cairo_matrix_t matrix {}; // the view's bounds coordinates to device pixels
    Rect bounds;
    Color background;
    double alpha { 1 };
    double alphaProduct { 1 }; // with its ancestors'
    bool clips { false };
    bool transitioning { false };
    IntRect clip {}; // the device area its ancestors confine its drawing to
    IntRect exactClip {}; // the device pixels that clip lets through whole
    bool direct { false }; // drawn straight into the frame: no translucent group or picture around it
    bool fused { false }; // its background was composed with the picture under it
    IntRect box {}; // the device area of its own drawing (background, picture), within clip
    IntRect extent {}; // of its whole subtree
    IntRect cover {}; // the device pixels its opaque background covers whole (empty: none)
    size_t end { 0 }; // the index past its subtree's records
    bool plainInside { true }; // its subviews are drawn straight into the frame
    bool skipOwn { false };
    bool skipSubtree { false };

    bool looksAlike(const Record& o) const
    {
        return version == o.version && sameMatrix(matrix, o.matrix) && bounds == o.bounds && background == o.background
            && alpha == o.alpha && alphaProduct == o.alphaProduct && clips == o.clips
            && transitioning == o.transitioning && clip == o.clip && box == o.box;
    }
};

struct Compositor::Impl {
    Compositor* compositor; // null for a capture
    double scale;
    // While composing renderInto's frame: its records, the next one due and the area to
    // compose. Null: everything is composed.
    std::vector<Record>* records { nullptr };
    size_t next { 0 };
    cairo_surface_t* target { nullptr };
    IntRect due {}; // the one rectangle composed

    static int pixels(double points, double scale) { return std::max(1, int(std::ceil(points * scale - 1e-9))); }
    // Whether a picture of pixels() × pixels() for this size is exactly its area at the scale,
    // with no partly covered row or column at its edges.
    bool coversWholePixels(Size size) const { return isWhole(size.width * scale) && isWhole(size.height * scale); }
    static bool isWhole(double v) { return v >= 1 && std::abs(v - std::round(v)) < 1e-9; }

    static bool isUnit(const cairo_matrix_t& m)
    {
        return m.xy == 0 && m.yx == 0 && std::abs(m.xx - 1) < 1e-9 && std::abs(m.yy - 1) < 1e-9;
    }

    // A cached picture drawn one to one lands on whole device pixels: at a fractional scale a
    // view's origin can fall between pixels, and sampling the picture there would soften it.
    static void alignToPixels(cairo_t* cr)
    {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (isUnit(m)) {
            m.x0 = std::round(m.x0);
            m.y0 = std::round(m.y0);
            cairo_set_matrix(cr, &m);
        }
    }

    // Where a container's offscreen picture would land: its pixels to device pixels, when
    // that is one to one (the picture then lands on whole pixels and the container can be
    // composed straight into the frame there instead).
    std::optional<cairo_matrix_t> pictureMatrix(const cairo_matrix_t& m, Rect bounds) const
    {
        cairo_matrix_t p = m;
        cairo_matrix_translate(&p, bounds.x(), bounds.y());
        cairo_matrix_scale(&p, 1.0 / scale, 1.0 / scale);
        if (!isUnit(p))
            return std::nullopt;
        p.x0 = std::round(p.x0);
        p.y0 = std::round(p.y0);
        return p;
    }

    // Whether a container with a layer is composed straight into the frame.
    std::optional<cairo_matrix_t> directContainer(View& view, Rect bounds, double alpha, const cairo_matrix_t& m) const
    {
        if (alpha < 1 || view.layer().activeTransition())
            return std::nullopt;
        return pictureMatrix(m, bounds);
    }

    static View::CompositorCache& cacheOf(View& view)
    {
        if (!view.compositorCache_)
            view.compositorCache_ = std::make_unique<View::CompositorCache>();
        return *view.compositorCache_;
    }

    // A view drawn straight into the frame: its cached picture would be all new, so the
    // stale one is dropped, and the view is drawn.
    static void dropCachedContent(View& view)
    {
        auto& cache = cacheOf(view);
        if (cache.content)
            cairo_surface_destroy(cache.content);
        cache.content = nullptr;
        cache.contentSize = {};
        view.clearNeedsDisplay();
    }

    void countDrawRect()
    {
        if (compositor)
            ++compositor->drawRectCount_;
    }

    // The bounding box of the pixels of an ARGB32 picture that are not transparent.
    static void findOpaquePart(View::CompositorCache& cache)
    {
        cairo_surface_t* s = cache.content;
        const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            int first = 0;
            while (first < width && row[first] == 0)
                ++first;
            if (first == width)
                continue;
            int last = width - 1;
            while (row[last] == 0)
                --last;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
            y0 = std::min(y0, y);
            y1 = y;
        }
        if (x1 < 0) {
            cache.opaqueX = cache.opaqueY = cache.opaqueWidth = cache.opaqueHeight = 0;
            return;
        }
        cache.opaqueX = x0;
        cache.opaqueY = y0;
        cache.opaqueWidth = x1 - x0 + 1;
        cache.opaqueHeight = y1 - y0 + 1;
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
        findOpaquePart(cache);
        countDrawRect();
    }

    // Whether a rectangle of user space is exactly whole device pixels.
    static bool landsOnWholePixels(cairo_t* cr, Rect r)
    {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const IntRect inner = wholePixels(m, r), outer = deviceBox(m, r, 0);
        return !isEmpty(inner) && inner == outer;
    }

    // Whether a record's own drawing, here, is its background alone: a solid colour filling
    // whole device pixels (`fill`) that no clip cuts, straight into the frame. Brings the
    // view's cached picture up to date to see that it draws nothing itself.
    bool isPlainFill(const Record& r, IntRect& fill)
    {
        if (!r.direct || r.alphaProduct < 1 || r.background.isClear() || r.transitioning)
            return false;
        fill = wholePixels(r.matrix, r.bounds);
        if (isEmpty(fill) || !(fill == deviceBox(r.matrix, r.bounds, 0)) || !(intersect(fill, r.exactClip) == fill))
            return false;
        View& view = const_cast<View&>(*r.view);
        if (!view.hasCustomDrawing())
            return true;
        if (view.isRedrawnWhole() || view.hasLayer() || r.bounds != view.bounds())
            return false;
        updateContent(view);
        return view.compositorCache_->opaqueWidth == 0;
    }

    // A view whose drawing is one opaque picture lent by the view, drawn one to one: copied
    // into the frame row by row, and the solid backgrounds drawn next over it (the shutter's
    // veil, a translucent band) composed on each row while it is at hand, instead of Cairo
    // copying the picture and then going over the frame again for each. The pixels are
    // Cairo's: the copy is exact, and the blend is the one Cairo's was found to be. False
    // when the picture cannot be placed so (the view is then drawn as any other).
    bool placePicture(cairo_t* cr, View& view, Rect bounds, const Record& record)
    {
        // Only straight into the frame: not into a translucent group or an offscreen picture.
        if (!records || !target || !hasAvx2() || !record.direct || record.alphaProduct < 1)
            return false;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || m.xx != m.yy || !(record.clip == record.exactClip))
            return false;
        const IntRect visible = intersect(wholePixels(m, bounds), record.exactClip);
        if (isEmpty(visible) || !(visible == intersect(deviceBox(m, bounds, 0), record.clip)))
            return false;
        auto picture = view.opaquePicture(m.xx);
        if (!picture || !picture->image || picture->image->format() != PixelFormat::BGRX || picture->image->hasAlpha())
            return false;
        const Image& image = *picture->image;
        double x0 = picture->rect.x(), y0 = picture->rect.y();
        cairo_matrix_transform_point(&m, &x0, &y0);
        auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
        if (!whole(x0) || !whole(y0) || std::abs(picture->rect.width() * m.xx - image.width()) > 1e-9
            || std::abs(picture->rect.height() * m.yy - image.height()) > 1e-9)
            return false;
        const IntRect placed { int(std::round(x0)), int(std::round(y0)), image.width(), image.height() };
        if (!(intersect(placed, visible) == visible))
            return false;
        const IntRect area = intersect(visible, due);

        // The backgrounds drawn next that are plain fills within the picture, up to the first
        // drawing of another kind there; what lies elsewhere is drawn after them as before.
        struct Fill {
            IntRect rect;
            SolidBlend blend;
        };
        std::vector<Fill> fills;
        const size_t index = size_t(&record - records->data());
        for (size_t i = index + 1; i < records->size();) {
            Record& r = (*records)[i];
            if (r.skipSubtree) {
                i = r.end;
                continue;
            }
            ++i;
            if (r.skipOwn || isEmpty(intersect(r.box, area)))
                continue;
            IntRect fill;
            std::optional<SolidBlend> blend;
            if (!isPlainFill(r, fill) || !(intersect(fill, visible) == fill) || !(blend = solidBlendFor(r.background)))
                break;
            r.fused = true;
            const_cast<View&>(*r.view).clearNeedsDisplay();
            if (compositor)
                ++compositor->composedViewCount_;
            fills.push_back({ intersect(fill, area), *blend });
        }

        dropCachedContent(view);
        countDrawRect();
        if (isEmpty(area))
            return true;
        cairo_surface_flush(target);
        unsigned char* data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        // A row under a veil is blended where it is at hand, in a row of its own.
        std::vector<uint32_t> blended(size_t(area.width));
        for (int y = area.y; y < area.y + area.height; ++y) {
            auto* to = reinterpret_cast<uint32_t*>(data + size_t(y) * stride) + area.x;
            const auto* from = reinterpret_cast<const uint32_t*>(
                image.row(y - placed.y) + size_t(area.x - placed.x) * 4);
            bool under = false;
            for (const Fill& fill : fills) {
                if (y < fill.rect.y || y >= fill.rect.y + fill.rect.height || fill.rect.width <= 0)
                    continue;
                if (!under)
                    std::memcpy(blended.data(), from, size_t(area.width) * 4);
                under = true;
                blendRowAvx2(blended.data() + (fill.rect.x - area.x), fill.rect.width, fill.blend);
            }
            streamRowAvx2(to, under ? blended.data() : from, area.width);
        }
        endStreaming();
        cairo_surface_mark_dirty_rectangle(target, area.x, area.y, area.width, area.height);
        return true;
    }

    // The view's background and its own drawing, in its presentation bounds' coordinates.
    void drawOwn(cairo_t* cr, View& view, Rect bounds, const Record* record = nullptr)
    {
        if (compositor)
            ++compositor->composedViewCount_;
        const bool straight = view.hasCustomDrawing() && view.isRedrawnWhole() && view.dirtyRect() == bounds
            && bounds == view.bounds();
        if (straight && record && view.isOpaqueWhenDrawn() && placePicture(cr, view, bounds, *record))
            return;
        Color bg = view.backgroundColor();
        if (!bg.isClear() && !(straight && view.isOpaqueWhenDrawn() && landsOnWholePixels(cr, bounds))) {
            cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
            cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
            cairo_fill(cr);
        }
        if (straight) {
            dropCachedContent(view);
            cairo_save(cr);
            cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
            cairo_clip(cr);
            {
                GraphicsContext context(cr, false);
                view.drawRect(context, bounds);
            }
            cairo_restore(cr);
            countDrawRect();
        } else if (view.hasCustomDrawing()) {
            updateContent(view);
            auto& cache = *view.compositorCache_;
            if (cache.contentSize.width > 0 && cache.contentSize.height > 0 && cache.opaqueWidth > 0) {
                cairo_save(cr);
                cairo_translate(cr, bounds.x(), bounds.y());
                // While the bounds animate, the content is stretched to them.
                cairo_scale(cr, bounds.width() / cache.contentSize.width / scale,
                    bounds.height() / cache.contentSize.height / scale);
                alignToPixels(cr);
                cairo_set_source_surface(cr, cache.content, 0, 0);
                cairo_matrix_t m;
                cairo_get_matrix(cr, &m);
                if (isUnit(m)) {
                    // One to one: only the pixels that are not transparent change anything.
                    cairo_rectangle(cr, cache.opaqueX, cache.opaqueY, cache.opaqueWidth, cache.opaqueHeight);
                    cairo_fill(cr);
                } else {
                    cairo_paint(cr);
                }
                cairo_restore(cr);
            }
        } else {
            view.clearNeedsDisplay();
        }
    }

    // Draws the view's content (background, own drawing, subviews) in its presentation
    // bounds' coordinates.
    void drawContent(cairo_t* cr, View& view, Rect bounds, const Record* record)
    {
        if (!record || (!record->skipOwn && !record->fused))
            drawOwn(cr, view, bounds, record);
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
        cache.containerScale = scale;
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
        // Everything in it is composed, whatever of the frame is due.
        auto* frameRecords = records;
        records = nullptr;
        drawContent(cr, view, bounds, nullptr);
        records = frameRecords;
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

    // The view's record in renderInto's frame, consumed; null when everything is composed.
    const Record* takeRecord(View& view)
    {
        if (!records)
            return nullptr;
        if (next >= records->size() || (*records)[next].view != &view) {
            // The tree changed while it was being drawn: the rest is composed whole.
            records = nullptr;
            return nullptr;
        }
        const Record* record = &(*records)[next];
        next = record->skipSubtree ? record->end : next + 1;
        return record;
    }

    void drawSubtree(cairo_t* cr, View& view, Rect bounds, double alpha)
    {
        const Record* record = takeRecord(view);
        if (record && record->skipSubtree)
            return;
        if (view.hasLayer() && !bounds.isEmpty()) {
            cairo_matrix_t m;
            cairo_get_matrix(cr, &m);
            if (auto placed = directContainer(view, bounds, alpha, m)) {
                // Nothing needs its picture: composed straight into the frame, where the
                // picture would have landed.
                auto& cache = cacheOf(view);
                cache.containerScale = scale;
                if (cache.containerPicture) {
                    cairo_surface_destroy(cache.containerPicture);
                    cache.containerPicture = nullptr;
                }
                cairo_save(cr);
                cairo_set_matrix(cr, &*placed);
                cairo_rectangle(cr, 0, 0, pixels(bounds.width(), scale), pixels(bounds.height(), scale));
                cairo_clip(cr);
                cairo_scale(cr, scale, scale);
                cairo_translate(cr, -bounds.x(), -bounds.y());
                drawContent(cr, view, bounds, record);
                cairo_restore(cr);
                return;
            }
            cairo_surface_t* picture = renderContainer(view, bounds);
            if (record)
                next = record->end;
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
            drawContent(cr, view, bounds, record);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
            return;
        }
        cairo_save(cr);
        drawContent(cr, view, bounds, record);
        cairo_restore(cr);
    }

    // renderInto's first pass: every view that will be drawn, as drawView and drawSubtree
    // walk them, with where and how.
    struct Walk {
        cairo_matrix_t matrix;
        IntRect clip; // rounded out
        IntRect exactClip; // the pixels the clip lets through whole (empty: unknown)
        double alphaProduct;
        bool plain; // no translucent group or offscreen picture around it
        IntRect offscreenBox; // within an offscreen picture: its device box
        bool offscreen;
    };

    void collectView(View& view, const Walk& walk, std::vector<Record>& out)
    {
        if (view.isHidden())
            return;
        double alpha = view.presentationAlpha();
        if (alpha < 0.01)
            return;
        Rect bounds = view.presentationBounds();
        Point center = view.presentationCenter();
        AffineTransform t = view.presentationTransform();
        if (t.a * t.d - t.b * t.c == 0)
            return;
        cairo_matrix_t m = walk.matrix;
        cairo_matrix_translate(&m, center.x, center.y);
        cairo_matrix_t tm { t.a, t.b, t.c, t.d, t.tx, t.ty };
        cairo_matrix_multiply(&m, &tm, &m);
        cairo_matrix_translate(&m, -bounds.x() - bounds.width() / 2, -bounds.y() - bounds.height() / 2);
        collectSubtree(view, bounds, alpha, m, walk, out);
    }

    void collectSubtree(
        View& view, Rect bounds, double alpha, cairo_matrix_t m, const Walk& walk, std::vector<Record>& out)
    {
        const size_t index = out.size();
        out.emplace_back();
        Walk inner = walk;
        inner.alphaProduct = walk.alphaProduct * alpha;
        const bool transitioning = view.hasLayer() && view.layer().activeTransition();
        if (view.hasLayer() && !bounds.isEmpty()) {
            if (auto placed = directContainer(view, bounds, alpha, m)) {
                const IntRect picture { int(placed->x0), int(placed->y0), pixels(bounds.width(), scale),
                    pixels(bounds.height(), scale) };
                inner.clip = intersect(inner.clip, picture);
                inner.exactClip = intersect(inner.exactClip, picture);
                cairo_matrix_scale(&*placed, scale, scale);
                cairo_matrix_translate(&*placed, -bounds.x(), -bounds.y());
                m = *placed;
            } else if (!walk.offscreen) {
                inner.offscreen = true;
                inner.offscreenBox = intersect(deviceBox(m, bounds, boxMargin), walk.clip);
                inner.plain = false;
            }
        } else if (alpha < 1) {
            inner.plain = false;
        }
        Record r;
        r.view = &view;
        r.version = view.contentVersion();
        r.matrix = m;
        r.bounds = bounds;
        r.background = view.backgroundColor();
        r.alpha = alpha;
        r.alphaProduct = inner.alphaProduct;
        r.clips = view.clipsToBounds();
        r.transitioning = transitioning;
        r.plainInside = inner.plain;
        r.clip = walk.clip;
        r.exactClip = walk.exactClip;
        r.direct = walk.plain && !walk.offscreen;
        const bool drawsOwn = !r.background.isClear() || view.hasCustomDrawing();
        if (inner.offscreen)
            r.box = inner.offscreenBox;
        else if (drawsOwn)
            r.box = intersect(deviceBox(m, bounds, boxMargin), inner.clip);
        if (!inner.offscreen && inner.plain && r.background.alpha >= 1)
            r.cover = intersect(wholePixels(m, bounds), inner.exactClip);
        inner.matrix = m;
        if (r.clips) {
            inner.clip = intersect(inner.clip, deviceBox(m, bounds, 0));
            inner.exactClip = intersect(inner.exactClip, wholePixels(m, bounds));
        }
        IntRect extent = r.box;
        for (auto& child : view.subviews()) {
            const size_t first = out.size();
            collectView(*child, inner, out);
            if (out.size() > first)
                extent = unite(extent, out[first].extent);
        }
        r.extent = inner.offscreen ? inner.offscreenBox : extent;
        r.end = out.size();
        out[index] = r;
    }

    // Marks what the frame need not compose: views outside the area due, and views that
    // opaque views drawn after them hide there. `opaque` is what is hidden so far (drawn over
    // by what comes after the subtree).
    static void cull(std::vector<Record>& records, size_t index, const cairo_region_t* due, cairo_region_t* opaque)
    {
        Record& r = records[index];
        auto hidden = [&](const IntRect& rect) {
            if (isEmpty(rect))
                return true;
            cairo_region_t* left = cairo_region_create_rectangle(&rect);
            cairo_region_intersect(left, due);
            cairo_region_subtract(left, opaque);
            const bool none = cairo_region_is_empty(left);
            cairo_region_destroy(left);
            return none;
        };
        if (hidden(r.extent)) {
            r.skipSubtree = true;
            return;
        }
        std::vector<size_t> children;
        for (size_t i = index + 1; i < r.end; i = records[i].end)
            children.push_back(i);
        // Within a translucent group or an offscreen picture, everything of it is drawn.
        if (r.plainInside) {
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                cull(records, *it, due, opaque);
        }
        if (hidden(r.box))
            r.skipOwn = true;
        if (!isEmpty(r.cover))
            cairo_region_union_rectangle(opaque, &r.cover);
    }
};

Compositor::Compositor() = default;

Compositor::~Compositor()
{
    if (surface_)
        cairo_surface_destroy(surface_);
    if (damage_)
        cairo_region_destroy(damage_);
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
    composedViewCount_ = 0;
    cairo_t* cr = cairo_create(surface_);
    Impl impl { this, scale };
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
    rendered_ = true;
    renderedGeneration_ = detail::viewTreeGeneration();
    return surface_;
}

const cairo_region_t* Compositor::renderInto(cairo_surface_t* target, Window& window, double scale, bool whole)
{
    if (!(scale > 0.01))
        scale = 1;
    if (damage_)
        cairo_region_destroy(damage_);
    damage_ = cairo_region_create();
    composedViewCount_ = 0;
    lastWindow_ = &window;
    lastWindowRef_ = window.weak_from_this();
    lastWindowShared_ = !lastWindowRef_.expired();
    renderedGeneration_ = detail::viewTreeGeneration();
    if (!target || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS
        || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return damage_;
    rendered_ = true;
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const IntRect all { 0, 0, width, height };
    if (target != target_ || width != targetWidth_ || height != targetHeight_ || scale != targetScale_)
        whole = true;
    target_ = target;
    targetWidth_ = width;
    targetHeight_ = height;
    targetScale_ = scale;

    Impl impl { this, scale };
    const Rect bounds = window.presentationBounds();
    std::vector<Record> records = std::move(scratch_);
    records.clear();
    if (!window.isHidden() && window.presentationAlpha() >= 0.01) {
        Impl::Walk walk {};
        cairo_matrix_init_scale(&walk.matrix, scale, scale);
        cairo_matrix_translate(&walk.matrix, -bounds.x(), -bounds.y());
        walk.clip = walk.exactClip = all;
        walk.alphaProduct = 1;
        walk.plain = true;
        impl.collectSubtree(window, bounds, window.presentationAlpha(), walk.matrix, walk, records);
    }

    // What changed: views that came, went, moved in the order, or look otherwise than last time.
    auto transitioning = [](const std::vector<Record>& list) {
        return std::any_of(list.begin(), list.end(), [](const Record& r) { return r.transitioning; });
    };
    if (transitioning(records) || transitioning(records_))
        whole = true;
    if (whole) {
        cairo_region_union_rectangle(damage_, &all);
    } else {
        std::unordered_map<const View*, size_t> before;
        before.reserve(records_.size());
        for (size_t i = 0; i < records_.size(); ++i)
            before.emplace(records_[i].view, i);
        std::vector<bool> seen(records_.size());
        size_t latest = 0;
        bool any = false;
        auto add = [&](const IntRect& r) {
            if (!isEmpty(r))
                cairo_region_union_rectangle(damage_, &r);
        };
        for (const Record& now : records) {
            auto found = before.find(now.view);
            if (found == before.end()) {
                add(now.box);
                continue;
            }
            const Record& then = records_[found->second];
            seen[found->second] = true;
            const bool reordered = any && found->second < latest;
            latest = std::max(latest, found->second);
            any = true;
            if (reordered || !now.looksAlike(then)) {
                add(then.box);
                add(now.box);
            }
        }
        for (size_t i = 0; i < records_.size(); ++i) {
            if (!seen[i])
                add(records_[i].box);
        }
        cairo_region_intersect_rectangle(damage_, &all);
        // Composed as one rectangle: under a clip of several, Cairo takes other paths that
        // antialias edges a shade differently from a whole frame's.
        IntRect extents;
        cairo_region_get_extents(damage_, &extents);
        cairo_region_destroy(damage_);
        damage_ = isEmpty(extents) ? cairo_region_create() : cairo_region_create_rectangle(&extents);
    }

    if (!cairo_region_is_empty(damage_) && !records.empty()) {
        cairo_region_t* opaque = cairo_region_create();
        Impl::cull(records, 0, damage_, opaque);
        cairo_region_destroy(opaque);
    }

    if (!cairo_region_is_empty(damage_)) {
        cairo_t* cr = cairo_create(target);
        for (int i = 0, n = cairo_region_num_rectangles(damage_); i < n; ++i) {
            IntRect r;
            cairo_region_get_rectangle(damage_, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        cairo_clip(cr);
        const bool windowCovers = !window.isHidden() && window.presentationAlpha() >= 1
            && window.backgroundColor().alpha >= 1 && impl.coversWholePixels(bounds.size);
        if (!windowCovers) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
        }
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, -bounds.x(), -bounds.y());
        if (!records.empty()) {
            impl.records = &records;
            impl.target = target;
            cairo_region_get_extents(damage_, &impl.due);
            impl.drawSubtree(cr, window, bounds, window.presentationAlpha());
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
    scratch_ = std::move(records_);
    records_ = std::move(records);
    renderedGeneration_ = detail::viewTreeGeneration();
    return damage_;
}

cairo_surface_t* Compositor::pictureOfContainer(View& view)
{
    if (!view.compositorCache_ || !(view.compositorCache_->containerScale > 0.01) || !view.hasLayer())
        return nullptr;
    const Rect bounds = view.presentationBounds();
    if (bounds.isEmpty())
        return nullptr;
    Impl impl { nullptr, view.compositorCache_->containerScale };
    return impl.renderContainer(view, bounds);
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
    return !rendered_ || renderedGeneration_ != detail::viewTreeGeneration() || isAnimating(window);
}

bool Compositor::needsFrame() const
{
    // A window not owned through a shared_ptr is trusted to outlive its compositor.
    if (!lastWindow_ || (lastWindowShared_ && lastWindowRef_.expired()))
        return true;
    return needsFrame(*lastWindow_);
}

}
