#include "kit/graphics/GraphicsContext.h"

#include "kit/graphics/SurfaceImage.h"
#include "kit/graphics/TextLanguage.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace kit {

namespace {

struct GState {
    Color fill { 0, 0, 0, 1 };
    Color stroke { 0, 0, 0, 1 };
    double alpha { 1 };
    bool shadow { false };
    Size shadowOffset;
    double shadowBlur { 0 };
    Color shadowColor;
};

// Drawing a rectangle, an image or text must leave the path being built alone, as the
// platform's calls do; cairo builds those with the current path.
class PathKeeper {
public:
    explicit PathKeeper(cairo_t* cr)
        : cr_(cr)
    {
        if (cairo_has_current_point(cr_))
            path_ = cairo_copy_path(cr_);
        cairo_new_path(cr_);
    }
    ~PathKeeper()
    {
        cairo_new_path(cr_);
        if (path_) {
            cairo_append_path(cr_, path_);
            cairo_path_destroy(path_);
        }
    }
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;

private:
    cairo_t* cr_;
    cairo_path_t* path_ { nullptr };
};

void setSource(cairo_t* cr, Color c, double alpha)
{
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

// DejaVu fills what the URW fonts lack (U+22C5); the language's CJK family comes last, so
// that Latin text looks the same in every language.
std::string familyList(const Font& font, const TextLanguage& language)
{
    std::string family = font.family;
    if (family.empty() || family == "Helvetica" || family == "system" || family == ".SystemFont")
        family = "Nimbus Sans";
    family += ", DejaVu Sans";
    if (!language.cjkFamily.empty())
        family += ", " + language.cjkFamily;
    return family;
}

// Text renders the same on every machine: grey antialiasing, no hinting, unhinted metrics.
void pinFontOptions(PangoContext* context)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Unrounded glyph positions: sizes scale with the font and do not depend on the device.
    pango_context_set_round_glyph_positions(context, FALSE);
}

// Also sets the text's language on the layout's context (call before anything is laid out).
void configureLayout(
    PangoLayout* layout, const std::string& text, const Font& font, double width, bool wrap, TextAlignment alignment)
{
    TextLanguage language = currentTextLanguage();
    applyTextLanguage(pango_layout_get_context(layout), language);
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_new();
    std::string families = familyList(font, language);
    pango_font_description_set_family(description, families.c_str());
    pango_font_description_set_absolute_size(description, font.size * PANGO_SCALE);
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    if (wrap && width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_alignment(layout,
            alignment == TextAlignment::Center      ? PANGO_ALIGN_CENTER
                : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                    : PANGO_ALIGN_LEFT);
    }
}

Size layoutSize(PangoLayout* layout)
{
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return { double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE };
}

// A normalised gaussian of standard deviation sigma, radius ⌈3σ⌉.
std::vector<float> gaussianKernel(double sigma)
{
    int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        double v = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + radius] = float(v);
        sum += v;
    }
    for (auto& k : kernel)
        k = float(k / sum);
    return kernel;
}

}

struct GraphicsContext::State {
    std::vector<GState> stack { GState {} };
    cairo_matrix_t base;
    GState& top() { return stack.back(); }
};

GraphicsContext::GraphicsContext(cairo_t* cr, bool yUp)
    : cr_(cr)
    , yUp_(yUp)
    , state_(std::make_unique<State>())
{
    cairo_save(cr_);
    cairo_get_matrix(cr_, &state_->base);
    // The platform's defaults, where cairo's differ.
    cairo_set_line_width(cr_, 1);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, 10);
    cairo_new_path(cr_);
}

GraphicsContext::~GraphicsContext()
{
    releaseCairo();
}

void GraphicsContext::releaseCairo()
{
    if (!cr_)
        return;
    for (size_t i = 1; i < state_->stack.size(); ++i)
        cairo_restore(cr_);
    state_->stack.resize(1);
    cairo_restore(cr_);
    cr_ = nullptr;
}

int GraphicsContext::savedStateDepth() const
{
    return int(state_->stack.size()) - 1;
}

void GraphicsContext::saveGState()
{
    willDraw();
    cairo_save(cr_);
    state_->stack.push_back(state_->top());
}

void GraphicsContext::restoreGState()
{
    if (state_->stack.size() <= 1)
        return;
    cairo_restore(cr_);
    state_->stack.pop_back();
}

void GraphicsContext::translate(double tx, double ty)
{
    cairo_translate(cr_, tx, ty);
}
void GraphicsContext::scale(double sx, double sy)
{
    cairo_scale(cr_, sx, sy);
}
void GraphicsContext::rotate(double angle)
{
    cairo_rotate(cr_, angle);
}

void GraphicsContext::concat(const AffineTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

AffineTransform GraphicsContext::currentTransform() const
{
    cairo_matrix_t m, baseInverse = state_->base, result;
    cairo_get_matrix(cr_, &m);
    if (cairo_matrix_invert(&baseInverse) != CAIRO_STATUS_SUCCESS)
        return {};
    // m maps user → device; followed by device → base.
    cairo_matrix_multiply(&result, &m, &baseInverse);
    return { result.xx, result.yx, result.xy, result.yy, result.x0, result.y0 };
}

void GraphicsContext::setFillColor(Color c)
{
    state_->top().fill = c;
}
void GraphicsContext::setStrokeColor(Color c)
{
    state_->top().stroke = c;
}
void GraphicsContext::setLineWidth(double w)
{
    cairo_set_line_width(cr_, std::max(0.0, w));
}

void GraphicsContext::setLineJoin(LineJoin join)
{
    cairo_set_line_join(cr_,
        join == LineJoin::Round       ? CAIRO_LINE_JOIN_ROUND
            : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                      : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setLineCap(LineCap cap)
{
    cairo_set_line_cap(cr_,
        cap == LineCap::Round        ? CAIRO_LINE_CAP_ROUND
            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                     : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setAlpha(double alpha)
{
    state_->top().alpha = std::clamp(alpha, 0.0, 1.0);
}

void GraphicsContext::setShadow(Size offset, double blur, Color color)
{
    GState& g = state_->top();
    g.shadow = !color.isClear() && (blur > 0 || offset.width != 0 || offset.height != 0);
    g.shadowOffset = offset;
    g.shadowBlur = std::max(0.0, blur);
    g.shadowColor = color;
}

void GraphicsContext::clearShadow()
{
    state_->top().shadow = false;
}

void GraphicsContext::beginPath()
{
    cairo_new_path(cr_);
}
void GraphicsContext::moveToPoint(double x, double y)
{
    cairo_move_to(cr_, x, y);
}
void GraphicsContext::addLineToPoint(double x, double y)
{
    cairo_line_to(cr_, x, y);
}

void GraphicsContext::addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise)
{
    // Cairo's positive direction goes from +x toward +y of user space, the platform's
    // counter-clockwise: the platform's clockwise is cairo's negative arc in either flip.
    // A span of a whole turn or more is a full circle in either direction (0 to 2π drawn
    // clockwise would otherwise come out empty).
    const double turn = 2 * std::numbers::pi;
    if (std::abs(endAngle - startAngle) >= turn - 1e-9)
        endAngle = clockwise ? startAngle - turn : startAngle + turn;
    if (clockwise)
        cairo_arc_negative(cr_, x, y, radius, startAngle, endAngle);
    else
        cairo_arc(cr_, x, y, radius, startAngle, endAngle);
}

void GraphicsContext::addArcToPoint(double x1, double y1, double x2, double y2, double radius)
{
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, x1, y1);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    double ux = x0 - x1, uy = y0 - y1; // p1 → p0
    double vx = x2 - x1, vy = y2 - y1; // p1 → p2
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (radius <= 0 || lu == 0 || lv == 0) {
        cairo_line_to(cr_, x1, y1);
        return;
    }
    ux /= lu, uy /= lu, vx /= lv, vy /= lv;
    double cross = ux * vy - uy * vx;
    double dot = ux * vx + uy * vy;
    if (std::abs(cross) < 1e-12) {
        cairo_line_to(cr_, x1, y1);
        return;
    }
    // θ is the angle at p1 between the two legs; the circle touches each leg at distance
    // r / tan(θ/2) from p1, and its centre lies on the bisector at r / sin(θ/2).
    double theta = std::atan2(std::abs(cross), dot);
    double tangent = radius / std::tan(theta / 2);
    double t1x = x1 + ux * tangent, t1y = y1 + uy * tangent;
    double t2x = x1 + vx * tangent, t2y = y1 + vy * tangent;
    double bx = ux + vx, by = uy + vy;
    double lb = std::hypot(bx, by);
    double centre = radius / std::sin(theta / 2);
    double cx = x1 + bx / lb * centre, cy = y1 + by / lb * centre;
    double a1 = std::atan2(t1y - cy, t1x - cx);
    double a2 = std::atan2(t2y - cy, t2x - cx);
    double sweep = a2 - a1;
    while (sweep > std::numbers::pi)
        sweep -= 2 * std::numbers::pi;
    while (sweep < -std::numbers::pi)
        sweep += 2 * std::numbers::pi;
    cairo_line_to(cr_, t1x, t1y);
    if (sweep >= 0)
        cairo_arc(cr_, cx, cy, radius, a1, a1 + sweep);
    else
        cairo_arc_negative(cr_, cx, cy, radius, a1, a1 + sweep);
}

void GraphicsContext::addRect(Rect r)
{
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}

void GraphicsContext::addEllipseInRect(Rect r)
{
    Rect s = r.standardized();
    if (s.width() <= 0 || s.height() <= 0)
        return;
    cairo_matrix_t saved;
    cairo_get_matrix(cr_, &saved);
    cairo_new_sub_path(cr_);
    cairo_translate(cr_, s.midX(), s.midY());
    cairo_scale(cr_, s.width() / 2, s.height() / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(cr_);
    cairo_set_matrix(cr_, &saved);
}

void GraphicsContext::closePath()
{
    cairo_close_path(cr_);
}

bool GraphicsContext::isPathEmpty() const
{
    cairo_path_t* path = cairo_copy_path(cr_);
    bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

Point GraphicsContext::currentPoint() const
{
    double x = 0, y = 0;
    if (cairo_has_current_point(cr_))
        cairo_get_current_point(cr_, &x, &y);
    return { x, y };
}

// Runs one drawing operation; with a shadow set, the operation is drawn into a group, a
// blurred, tinted copy of the group's coverage is painted offset underneath, then the group.
template<typename Draw>
void GraphicsContext::drawWithEffects(Draw&& draw)
{
    willDraw();
    if (!state_->top().shadow) {
        draw();
        return;
    }
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
    draw();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_surface_t* groupSurface = nullptr;
    if (cairo_pattern_get_surface(group, &groupSurface) == CAIRO_STATUS_SUCCESS)
        paintShadow(groupSurface);
    cairo_set_source(cr_, group);
    cairo_paint(cr_);
    cairo_pattern_destroy(group);
}

void GraphicsContext::paintShadow(cairo_surface_t* groupSurface)
{
    const GState& g = state_->top();
    const cairo_matrix_t& base = state_->base;
    // Offset and blur are in base space; the device may be scaled and flipped from it.
    double offsetX = base.xx * g.shadowOffset.width + base.xy * g.shadowOffset.height;
    double offsetY = base.yx * g.shadowOffset.width + base.yy * g.shadowOffset.height;
    double sigma = g.shadowBlur * std::sqrt(std::abs(base.xx * base.yy - base.xy * base.yx)) / 2;

    cairo_surface_flush(groupSurface);
    cairo_surface_t* image = cairo_surface_map_to_image(groupSurface, nullptr);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS
        || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) {
        cairo_surface_unmap_image(groupSurface, image);
        return;
    }
    double deviceOffsetX, deviceOffsetY;
    cairo_surface_get_device_offset(groupSurface, &deviceOffsetX, &deviceOffsetY);
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const uint8_t* pixels = cairo_image_surface_get_data(image);

    // Only the part that holds something is blurred.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        auto row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            if (row[x] >> 24) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        cairo_surface_unmap_image(groupSurface, image);
        return;
    }
    std::vector<float> kernel = sigma > 0.05 ? gaussianKernel(sigma) : std::vector<float> { 1 };
    int radius = int(kernel.size() / 2);
    int bw = x1 - x0 + 1 + 2 * radius, bh = y1 - y0 + 1 + 2 * radius;
    std::vector<float> coverage(size_t(bw) * bh, 0), pass(size_t(bw) * bh, 0);
    for (int y = y0; y <= y1; ++y) {
        auto row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * stride);
        for (int x = x0; x <= x1; ++x)
            coverage[size_t(y - y0 + radius) * bw + (x - x0 + radius)] = float(row[x] >> 24) / 255.f;
    }
    cairo_surface_unmap_image(groupSurface, image);

    if (radius > 0) {
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    int xx = x + k;
                    if (xx >= 0 && xx < bw)
                        sum += kernel[k + radius] * coverage[size_t(y) * bw + xx];
                }
                pass[size_t(y) * bw + x] = sum;
            }
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    int yy = y + k;
                    if (yy >= 0 && yy < bh)
                        sum += kernel[k + radius] * pass[size_t(yy) * bw + x];
                }
                coverage[size_t(y) * bw + x] = sum;
            }
    }

    cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh);
    if (cairo_surface_status(shadow) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(shadow);
        return;
    }
    double a = std::clamp(g.shadowColor.alpha * g.alpha, 0.0, 1.0);
    double r = std::clamp(g.shadowColor.red, 0.0, 1.0), gr = std::clamp(g.shadowColor.green, 0.0, 1.0),
           b = std::clamp(g.shadowColor.blue, 0.0, 1.0);
    uint8_t* out = cairo_image_surface_get_data(shadow);
    int outStride = cairo_image_surface_get_stride(shadow);
    for (int y = 0; y < bh; ++y) {
        auto row = reinterpret_cast<uint32_t*>(out + size_t(y) * outStride);
        for (int x = 0; x < bw; ++x) {
            double alpha = std::clamp(double(coverage[size_t(y) * bw + x]), 0.0, 1.0) * a;
            auto channel = [&](double c) { return uint32_t(std::lround(c * alpha * 255)); };
            row[x] = channel(1) << 24 | channel(r) << 16 | channel(gr) << 8 | channel(b);
        }
    }
    cairo_surface_mark_dirty(shadow);

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, shadow, x0 - radius - deviceOffsetX + offsetX, y0 - radius - deviceOffsetY + offsetY);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(shadow);
}

void GraphicsContext::fillPath()
{
    const GState g = state_->top();
    drawWithEffects([&] {
        setSource(cr_, g.fill, g.alpha);
        cairo_fill(cr_);
    });
    cairo_new_path(cr_);
}

void GraphicsContext::strokePath()
{
    const GState g = state_->top();
    drawWithEffects([&] {
        setSource(cr_, g.stroke, g.alpha);
        cairo_stroke(cr_);
    });
    cairo_new_path(cr_);
}

void GraphicsContext::fillAndStrokePath()
{
    const GState g = state_->top();
    drawWithEffects([&] {
        setSource(cr_, g.fill, g.alpha);
        cairo_fill_preserve(cr_);
        setSource(cr_, g.stroke, g.alpha);
        cairo_stroke(cr_);
    });
    cairo_new_path(cr_);
}

void GraphicsContext::fillRect(Rect r)
{
    const GState g = state_->top();
    PathKeeper keeper(cr_);
    drawWithEffects([&] {
        addRect(r);
        setSource(cr_, g.fill, g.alpha);
        cairo_fill(cr_);
    });
}

void GraphicsContext::strokeRect(Rect r)
{
    const GState g = state_->top();
    PathKeeper keeper(cr_);
    drawWithEffects([&] {
        addRect(r);
        setSource(cr_, g.stroke, g.alpha);
        cairo_stroke(cr_);
    });
}

void GraphicsContext::clearRect(Rect r)
{
    willDraw();
    PathKeeper keeper(cr_);
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    addRect(r);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::clipToRect(Rect r)
{
    willDraw();
    PathKeeper keeper(cr_);
    addRect(r);
    cairo_clip(cr_);
}

void GraphicsContext::clip()
{
    willDraw();
    cairo_clip(cr_);
}

void GraphicsContext::drawImage(const Image& picture, Rect rect)
{
    Rect r = rect.standardized();
    if (r.isEmpty() || picture.width() == 0 || picture.height() == 0)
        return;
    // An image with sharper representations draws the one that covers the device pixels
    // under the rectangle (a window at scale 2 gets the 2× picture, not the 1× one scaled up).
    double dxx = r.width(), dxy = 0, dyx = 0, dyy = r.height();
    cairo_user_to_device_distance(cr_, &dxx, &dxy);
    cairo_user_to_device_distance(cr_, &dyx, &dyy);
    double pixelsPerPoint = std::max(std::hypot(dxx, dxy) / picture.width(), std::hypot(dyx, dyy) / picture.height());
    const Image& image = picture.representationForScale(pixelsPerPoint);
    cairo_surface_t* source = surfaceForImage(image);
    if (!source)
        return;
    const GState g = state_->top();
    PathKeeper keeper(cr_);
    drawWithEffects([&] {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        // Image pixels → user space: the first row lands at the rectangle's visual top.
        double sx = r.width() / image.width(), sy = r.height() / image.height();
        cairo_matrix_t m;
        cairo_matrix_init(&m, sx, 0, 0, yUp_ ? -sy : sy, r.x(), yUp_ ? r.maxY() : r.y());
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pattern, &m);
        // Bilinear for scaled draws; cairo reduces a pixel-aligned unscaled draw to a copy.
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_save(cr_);
        addRect(r);
        cairo_clip(cr_);
        cairo_set_source(cr_, pattern);
        if (g.alpha >= 1)
            cairo_paint(cr_);
        else
            cairo_paint_with_alpha(cr_, g.alpha);
        cairo_restore(cr_);
        cairo_pattern_destroy(pattern);
    });
    // Nothing may keep reading the image's pixels once it is released.
    cairo_surface_finish(source);
    cairo_surface_destroy(source);
}

Size GraphicsContext::drawText(
    const std::string& text, Rect rect, const Font& font, Color color, TextAlignment alignment, bool wrap)
{
    Rect r = rect.standardized();
    Size size;
    const GState g = state_->top();
    PathKeeper keeper(cr_);
    drawWithEffects([&] {
        cairo_save(cr_);
        // Pango lays out downward from the top left: put that at the rectangle's visual top.
        if (yUp_) {
            cairo_translate(cr_, r.x(), r.maxY());
            cairo_scale(cr_, 1, -1);
        } else {
            cairo_translate(cr_, r.x(), r.y());
        }
        PangoLayout* layout = pango_cairo_create_layout(cr_);
        pinFontOptions(pango_layout_get_context(layout));
        pango_layout_context_changed(layout);
        configureLayout(layout, text, font, r.width(), wrap, alignment);
        size = layoutSize(layout);
        double x = 0;
        if (!(wrap && r.width() > 0) && alignment != TextAlignment::Left)
            x = (r.width() - size.width) * (alignment == TextAlignment::Center ? 0.5 : 1.0);
        cairo_move_to(cr_, x, 0);
        setSource(cr_, color, g.alpha);
        pango_cairo_show_layout(cr_, layout);
        g_object_unref(layout);
        cairo_restore(cr_);
    });
    return size;
}

Size GraphicsContext::measureText(const std::string& text, const Font& font, double maxWidth)
{
    // The default font map is per thread, so this may run on any thread.
    PangoFontMap* fontMap = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(fontMap);
    pinFontOptions(context);
    PangoLayout* layout = pango_layout_new(context);
    configureLayout(layout, text, font, maxWidth, maxWidth > 0, TextAlignment::Left);
    Size size = layoutSize(layout);
    g_object_unref(layout);
    g_object_unref(context);
    return size;
}

}
