#pragma once

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/graphics/Image.h"

#include <memory>
#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

enum class LineJoin { Miter, Round, Bevel };
enum class LineCap { Butt, Round, Square };
enum class TextAlignment { Left, Center, Right };

// A font: a family and a size in points. "Helvetica" and the system font map to the
// installed sans family (Nimbus Sans, DejaVu Sans as glyph fallback).
struct Font {
    std::string family { "Helvetica" };
    double size { 17 };
    bool bold { false };
    static Font systemFont(double size) { return { "Helvetica", size, false }; }
    static Font boldSystemFont(double size) { return { "Helvetica", size, true }; }
    friend bool operator==(const Font&, const Font&) = default;
};

// Quartz-like drawing over a Cairo context. The current transform maps user space to the
// surface; translate/scale/rotate compose onto it the way the platform's do: the new
// operation applies to points first (so translate(0, 75) then rotate(−π/2) sends (x, y) to
// (y, 75 − x) in a y-up context). Views get one with the origin at the top left and y down;
// a BitmapContext has its origin at the bottom left and y up.
// Drawing an image into a rectangle scales it to fill and shows it upright with respect to
// the context's own up direction: its first row is at the rectangle's visual top.
class GraphicsContext {
public:
    // Wraps a cairo context (not owned; it must outlive this object, and gets its state back
    // as it was given when this object goes). `yUp` says whether user space has y pointing
    // up on the surface (the bitmap-context convention), for image drawing and text. The
    // cairo context's matrix at this point is the base space. One thread at a time.
    GraphicsContext(cairo_t*, bool yUp);
    virtual ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The cairo context, for drawing the kit does not offer. Taking it counts as drawing
    // (a bitmap context detaches its pixels from an image made earlier).
    cairo_t* cairo() const
    {
        const_cast<GraphicsContext*>(this)->willDraw();
        return cr_;
    }
    bool isYUp() const { return yUp_; }

    void saveGState();
    void restoreGState();

    void translate(double tx, double ty);
    void scale(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform&);
    // User space to the base space (the context's coordinates before any translate, scale
    // or rotate: y up for a bitmap context, the view's own y-down points for a view).
    AffineTransform currentTransform() const;

    void setFillColor(Color);
    void setStrokeColor(Color);
    void setFillColor(double r, double g, double b, double a) { setFillColor(Color { r, g, b, a }); }
    void setStrokeColor(double r, double g, double b, double a) { setStrokeColor(Color { r, g, b, a }); }
    void setLineWidth(double);
    void setLineJoin(LineJoin);
    void setLineCap(LineCap);
    void setAlpha(double);
    // Everything drawn after this gets a shadow under it; a clear colour, or blur 0 with
    // offset 0, turns shadows off. Offset and blur are in the base space, as the platform's
    // are, so the current transform does not turn or scale them: a positive height moves
    // the shadow up in a bitmap context and down in a (y-down) view. The blur is a gaussian
    // of standard deviation blur / 2. The shadow is saved and restored with the state.
    void setShadow(Size offset, double blur, Color color);
    // The platform's default shadow colour: black at one third opacity.
    void setShadow(Size offset, double blur) { setShadow(offset, blur, Color { 0, 0, 0, 1.0 / 3 }); }
    void clearShadow();

    // Paths.
    void beginPath();
    void moveToPoint(double x, double y);
    void addLineToPoint(double x, double y);
    // A circular arc about (x, y), with a line from the current point to its start if there
    // is one. Angles are measured from the +x axis toward +y of user space. `clockwise`
    // sweeps toward decreasing angles: clockwise on screen in a y-up context, and so
    // counter-clockwise on screen in a y-down view, as the platform's flag behaves. A span
    // of a whole turn or more is a full circle whichever the direction.
    void addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise);
    // The platform's tangent arc: a line from the current point toward (x1, y1), then an
    // arc of `radius` tangent to both (current → p1) and (p1 → p2). When the three points
    // are collinear, or the radius is 0, it is a line to (x1, y1). Without a current point it
    // starts at (x1, y1).
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
    void addRect(Rect);
    void addEllipseInRect(Rect);
    void closePath();
    bool isPathEmpty() const;
    Point currentPoint() const;

    void fillPath();
    void strokePath();
    void fillAndStrokePath(); // fills, then strokes the same path
    void fillRect(Rect);
    void strokeRect(Rect);
    void clearRect(Rect); // to transparent
    void clipToRect(Rect);
    void clip(); // to the current path

    // Scaled to fill the rectangle (bilinear; an unscaled, pixel-aligned draw is a copy).
    // Opaque BGRX images replace what is under them, BGRX with alpha is composited, gray
    // images draw as gray.
    void drawImage(const Image&, Rect);

    // Text through Pango. Draws `text` in the rectangle with the alignment, vertically at
    // the top; returns the size the text took. With `wrap` it breaks at words to the
    // rectangle's width (a width of 0 or less means no limit).
    Size drawText(
        const std::string& text, Rect rect, const Font&, Color, TextAlignment = TextAlignment::Left, bool wrap = true);
    static Size measureText(const std::string& text, const Font&, double maxWidth = -1);

protected:
    // Called before anything that may change the pixels or the saved state.
    virtual void willDraw() { }
    // Depth of saveGState nesting (0 outside any save).
    int savedStateDepth() const;
    // Restores the cairo context as it was given and lets go of it; for subclasses that
    // destroy the context before this class's destructor runs.
    void releaseCairo();

    cairo_t* cr_;
    bool yUp_;

private:
    template<typename Draw>
    void drawWithEffects(Draw&&);
    void paintShadow(cairo_surface_t* group);

    struct State;
    std::unique_ptr<State> state_;
};

// An offscreen context over a pixel buffer it owns: colour (BGRX, opaque) or 8-bit gray.
// Origin at the bottom left, y up. Taking the image copies nothing when possible: the
// context hands its buffer to the image and starts a fresh one only if drawn into again.
class BitmapContext final : public GraphicsContext {
public:
    // Null if the size or bytes per row cannot hold the pixels, or allocation fails.
    static std::unique_ptr<BitmapContext> create(int width, int height, int bytesPerRow, PixelFormat);
    ~BitmapContext() override;

    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return bytesPerRow_; }
    PixelFormat format() const { return format_; }
    // The pixels, bytes per row as created, first row at the top. For a colour context the
    // pointer is the drawing buffer itself (writes show in later images). Gray contexts,
    // and colour ones whose bytes per row is not a multiple of 4, are drawn in an internal
    // surface and converted, so for them it is a snapshot of what was drawn so far.
    uint8_t* data();

    // The context's pixels as an image (its first row is the top of the picture).
    ImageRef makeImage();

private:
    struct Surface;
    BitmapContext(int width, int height, int bytesPerRow, PixelFormat, std::unique_ptr<Surface>);
    void willDraw() override;
    int width_, height_, bytesPerRow_;
    PixelFormat format_;
    std::unique_ptr<Surface> surface_;
};

}
