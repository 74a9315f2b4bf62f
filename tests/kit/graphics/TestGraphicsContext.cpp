#include "kit/graphics/GraphicsContext.h"

#include "kit/graphics/SurfaceImage.h"

#include "PixelHelpers.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace kit;
using namespace kit::test;

namespace {

constexpr double Pi = std::numbers::pi;

// A view-style context (origin top left, y down) over a transparent ARGB32 surface.
class ViewCanvas {
public:
    ViewCanvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
        , cr_(cairo_create(surface_))
        , context_(std::make_unique<GraphicsContext>(cr_, false))
    {
    }
    ~ViewCanvas()
    {
        context_.reset();
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    GraphicsContext& context() { return *context_; }
    ImageRef image() { return imageFromSurface(surface_); }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    std::unique_ptr<GraphicsContext> context_;
};

std::vector<Point> flatPath(GraphicsContext& context)
{
    std::vector<Point> points;
    cairo_path_t* path = cairo_copy_path_flat(context.cairo());
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        if (path->data[i].header.type != CAIRO_PATH_CLOSE_PATH)
            points.push_back({ path->data[i + 1].point.x, path->data[i + 1].point.y });
    }
    cairo_path_destroy(path);
    return points;
}

// Is anything drawn in the image's rectangle (top-left coordinates)?
bool anyInk(const Image& image, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (pixelAt(image, x, y) != RGB {})
                return true;
    return false;
}

}

TEST(GraphicsContext, NewTransformsApplyToPointsFirst)
{
    ViewCanvas canvas(10, 10);
    GraphicsContext& c = canvas.context();
    c.translate(0, 75);
    c.rotate(-Pi / 2);
    AffineTransform t = c.currentTransform();
    Point p = t.apply(Point { 10, 20 }); // → (y, 75 − x)
    EXPECT_NEAR(p.x, 20, 1e-9);
    EXPECT_NEAR(p.y, 65, 1e-9);
    c.scale(2, 3);
    AffineTransform expected = AffineTransform::identity().translated(0, 75).rotated(-Pi / 2).scaled(2, 3);
    t = c.currentTransform();
    for (double v : { t.a - expected.a, t.b - expected.b, t.c - expected.c, t.d - expected.d, t.tx - expected.tx,
             t.ty - expected.ty })
        EXPECT_NEAR(v, 0, 1e-9);
}

TEST(GraphicsContext, SaveAndRestoreCoverColoursTransformAndShadow)
{
    ViewCanvas canvas(20, 10);
    GraphicsContext& c = canvas.context();
    c.setFillColor(Color::redColor());
    c.saveGState();
    c.setFillColor(Color::greenColor());
    c.translate(10, 0);
    c.setShadow({ 3, 3 }, 0, Color::blueColor());
    c.restoreGState();
    c.restoreGState(); // unbalanced: ignored
    c.fillRect(Rect(0, 0, 5, 5));
    auto image = canvas.image();
    EXPECT_EQ(pixelAt(*image, 2, 2), (RGB { 255, 0, 0 }));
    EXPECT_EQ(pixelAt(*image, 6, 6), (RGB {})); // no shadow
    EXPECT_TRUE(c.currentTransform().isIdentity());
}

TEST(GraphicsContext, ArcToPointMeetsBothLegsTangentially)
{
    struct Case {
        const char* name;
        Point p0, p1, p2;
        double radius;
        Point tangent1, tangent2, centre;
    } cases[] = {
        { "right angle turning right", { 0, 0 }, { 10, 0 }, { 10, 10 }, 4, { 6, 0 }, { 10, 4 }, { 6, 4 } },
        { "right angle turning left", { 0, 0 }, { 10, 0 }, { 10, -10 }, 4, { 6, 0 }, { 10, -4 }, { 6, -4 } },
        // 60° between the legs: tangent length r/tan 30° = r·√3.
        { "sharp corner", { 0, 0 }, { 20, 0 }, { 20 - 10 * std::cos(Pi / 3), 10 * std::sin(Pi / 3) }, 2,
            { 20 - 2 * std::sqrt(3.0), 0 },
            { 20 - 2 * std::sqrt(3.0) * std::cos(Pi / 3), 2 * std::sqrt(3.0) * std::sin(Pi / 3) },
            { 20 - 2 * std::sqrt(3.0), 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewCanvas canvas(10, 10);
        GraphicsContext& g = canvas.context();
        g.moveToPoint(c.p0.x, c.p0.y);
        g.addArcToPoint(c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.radius);
        const double fixedPoint = 1.0 / 256; // cairo keeps paths in 24.8 fixed point
        EXPECT_NEAR(g.currentPoint().x, c.tangent2.x, fixedPoint);
        EXPECT_NEAR(g.currentPoint().y, c.tangent2.y, fixedPoint);
        auto points = flatPath(g);
        ASSERT_GE(points.size(), 4u);
        EXPECT_NEAR(points[1].x, c.tangent1.x, fixedPoint); // the straight part ends at the first tangent point
        EXPECT_NEAR(points[1].y, c.tangent1.y, fixedPoint);
        for (size_t i = 1; i < points.size(); ++i)
            EXPECT_NEAR(distance(points[i], c.centre), c.radius, 0.05) << "point " << i;
    }
}

TEST(GraphicsContext, ArcToPointDegeneratesToALine)
{
    struct Case {
        const char* name;
        Point p1, p2;
        double radius;
    } cases[] = {
        { "collinear, going on", { 10, 0 }, { 20, 0 }, 4 },
        { "collinear, turning back", { 10, 0 }, { 5, 0 }, 4 },
        { "radius zero", { 10, 0 }, { 10, 10 }, 0 },
        { "second point repeated", { 10, 0 }, { 10, 0 }, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewCanvas canvas(10, 10);
        GraphicsContext& g = canvas.context();
        g.moveToPoint(0, 0);
        g.addArcToPoint(c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.radius);
        auto points = flatPath(g);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[1], c.p1);
    }
}

TEST(GraphicsContext, RoundedFrameFromArcsToPointLeavesTheCornersOpen)
{
    // The thumbnail frame: four arcs of radius 5 through the corners of a rectangle.
    ViewCanvas canvas(40, 30);
    GraphicsContext& g = canvas.context();
    Rect r(0, 0, 40, 30);
    g.setFillColor(Color::whiteColor());
    g.moveToPoint(r.minX(), r.midY());
    g.addArcToPoint(r.minX(), r.minY(), r.maxX(), r.minY(), 5);
    g.addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.maxY(), 5);
    g.addArcToPoint(r.maxX(), r.maxY(), r.minX(), r.maxY(), 5);
    g.addArcToPoint(r.minX(), r.maxY(), r.minX(), r.minY(), 5);
    g.closePath();
    g.fillPath();
    EXPECT_TRUE(g.isPathEmpty());
    auto image = canvas.image();
    for (auto [x, y] : { std::pair { 0, 0 }, { 39, 0 }, { 0, 29 }, { 39, 29 } })
        EXPECT_EQ(alphaAt(*image, x, y), 0) << x << "," << y;
    for (auto [x, y] : { std::pair { 20, 0 }, { 0, 15 }, { 39, 15 }, { 20, 29 }, { 3, 3 } })
        EXPECT_EQ(alphaAt(*image, x, y), 255) << x << "," << y;
}

TEST(GraphicsContext, FilledCircleCoversItsDiscInEitherDirection)
{
    for (bool clockwise : { false, true }) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        ViewCanvas canvas(40, 40);
        GraphicsContext& g = canvas.context();
        g.setFillColor(Color::whiteColor());
        g.addArc(20, 20, 10, 0, 2 * Pi, clockwise);
        g.fillPath();
        auto image = canvas.image();
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                double d = std::hypot(x + 0.5 - 20, y + 0.5 - 20);
                if (d < 9.3) {
                    ASSERT_EQ(alphaAt(*image, x, y), 255) << x << "," << y;
                } else if (d > 10.7) {
                    ASSERT_EQ(alphaAt(*image, x, y), 0) << x << "," << y;
                }
            }
        }
    }
}

// Half a disc from 0 to π: counter-clockwise passes through +y, clockwise through −y. In a
// y-up context +y is up on screen; in a view it is down.
TEST(GraphicsContext, ArcDirectionFollowsTheContextsAxes)
{
    struct Case {
        bool yUp, clockwise, upperHalfOnScreen;
    } cases[] = { { true, false, true }, { true, true, false }, { false, false, false }, { false, true, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "yUp " << c.yUp << " clockwise " << c.clockwise);
        ImageRef image;
        auto draw = [&](GraphicsContext& g) {
            g.setFillColor(Color::whiteColor());
            g.moveToPoint(30, 20);
            g.addArc(20, 20, 10, 0, Pi, c.clockwise);
            g.closePath();
            g.fillPath();
        };
        ViewCanvas canvas(40, 40);
        if (c.yUp) {
            auto context = BitmapContext::create(40, 40, 160, PixelFormat::BGRX);
            draw(*context);
            image = context->makeImage();
        } else {
            draw(canvas.context());
            image = canvas.image();
        }
        EXPECT_EQ(anyInk(*image, 12, 12, 28, 18), c.upperHalfOnScreen);
        EXPECT_EQ(anyInk(*image, 12, 22, 28, 28), !c.upperHalfOnScreen);
    }
}

TEST(GraphicsContext, FillAndStrokeUseBothColoursAndTheLineWidth)
{
    ViewCanvas canvas(40, 40);
    GraphicsContext& g = canvas.context();
    g.setFillColor(Color::redColor());
    g.setStrokeColor(Color::blueColor());
    g.setLineWidth(4);
    g.addRect(Rect(10, 10, 20, 20));
    g.fillAndStrokePath();
    auto image = canvas.image();
    EXPECT_EQ(pixelAt(*image, 20, 20), (RGB { 255, 0, 0 }));
    EXPECT_EQ(pixelAt(*image, 8, 20), (RGB { 0, 0, 255 })); // 2 outside the edge
    EXPECT_EQ(pixelAt(*image, 11, 20), (RGB { 0, 0, 255 })); // 2 inside
    EXPECT_EQ(alphaAt(*image, 7, 20), 0);
    EXPECT_EQ(pixelAt(*image, 12, 20), (RGB { 255, 0, 0 }));
}

TEST(GraphicsContext, LineWidthIsScaledByTheTransformAtStrokeTime)
{
    // As the arrow does: width 10 under a quarter scale strokes 2.5 wide.
    ViewCanvas canvas(40, 40);
    GraphicsContext& g = canvas.context();
    g.setStrokeColor(Color::whiteColor());
    g.setLineWidth(10);
    g.scale(0.25, 0.25);
    g.moveToPoint(0, 80);
    g.addLineToPoint(160, 80); // y = 20 on the surface
    g.strokePath();
    auto image = canvas.image();
    EXPECT_EQ(alphaAt(*image, 20, 19), 255);
    EXPECT_EQ(alphaAt(*image, 20, 20), 255);
    EXPECT_LT(alphaAt(*image, 20, 21), 255);
    EXPECT_EQ(alphaAt(*image, 20, 22), 0);
}

TEST(GraphicsContext, ClearRectAndClip)
{
    ViewCanvas canvas(20, 20);
    GraphicsContext& g = canvas.context();
    g.setFillColor(Color::whiteColor());
    g.fillRect(Rect(0, 0, 20, 20));
    g.clearRect(Rect(0, 0, 10, 20));
    g.setFillColor(Color::redColor());
    g.addEllipseInRect(Rect(0, 0, 20, 20));
    g.clip();
    g.fillRect(Rect(0, 0, 20, 20));
    auto image = canvas.image();
    EXPECT_EQ(alphaAt(*image, 1, 1), 0); // cleared, outside the clip
    EXPECT_EQ(pixelAt(*image, 5, 10), (RGB { 255, 0, 0 })); // inside the clip
    EXPECT_EQ(pixelAt(*image, 19, 0), (RGB { 255, 255, 255 })); // outside the clip
}

TEST(GraphicsContext, RectangleDrawingLeavesThePathAlone)
{
    ViewCanvas canvas(20, 20);
    GraphicsContext& g = canvas.context();
    g.moveToPoint(1, 1);
    g.addLineToPoint(5, 1);
    g.fillRect(Rect(0, 0, 3, 3));
    g.drawImage(*makeImage(2, 2, [](int, int) { return RGB { 1, 2, 3 }; }), Rect(10, 10, 4, 4));
    g.drawText("x", Rect(0, 0, 20, 20), Font::systemFont(10), Color::whiteColor());
    EXPECT_FALSE(g.isPathEmpty());
    EXPECT_EQ(g.currentPoint(), (Point { 5, 1 }));
}

// Offsets are in base space: not turned by the current transform; +height goes down in a
// view and up in a bitmap context.
TEST(GraphicsContext, ShadowIsDrawnUnderAndOffsetInBaseSpace)
{
    struct Case {
        bool yUp;
        bool rotated;
    } cases[] = { { false, false }, { false, true }, { true, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "yUp " << c.yUp << " rotated " << c.rotated);
        ViewCanvas canvas(40, 40);
        auto bitmap = BitmapContext::create(40, 40, 160, PixelFormat::BGRX);
        GraphicsContext& g = c.yUp ? static_cast<GraphicsContext&>(*bitmap) : canvas.context();
        g.setShadow({ 5, 5 }, 0, Color::redColor());
        g.setFillColor(Color::blueColor());
        // A 10×10 square whose top-left on screen is (10, 10).
        if (c.rotated) {
            g.translate(20, 20);
            g.rotate(Pi / 2);
            g.fillRect(Rect(-10, 0, 10, 10)); // the same square after the quarter turn
        } else {
            g.fillRect(Rect(10, c.yUp ? 20 : 10, 10, 10));
        }
        auto image = c.yUp ? bitmap->makeImage() : canvas.image();
        bool down = !c.yUp; // where the shadow goes on screen
        EXPECT_EQ(pixelAt(*image, 12, 12), (RGB { 0, 0, 255 })); // the square
        EXPECT_EQ(pixelAt(*image, 17, down ? 17 : 12), (RGB { 0, 0, 255 })); // over its shadow
        EXPECT_EQ(pixelAt(*image, 23, down ? 19 : 9), (RGB { 255, 0, 0 })); // the shadow
        EXPECT_EQ(pixelAt(*image, 17, down ? 23 : 6), (RGB { 255, 0, 0 }));
        EXPECT_EQ(pixelAt(*image, 12, down ? 8 : 22), (RGB {})); // the other side
    }
}

TEST(GraphicsContext, ShadowBlurSpreadsSoftly)
{
    ViewCanvas canvas(60, 60);
    GraphicsContext& g = canvas.context();
    g.setShadow({ 0, 0 }, 4, Color::fromWhite(0, 0.8));
    g.setFillColor(Color::whiteColor());
    g.fillRect(Rect(20, 20, 20, 20));
    auto image = canvas.image();
    EXPECT_EQ(pixelAt(*image, 30, 30), (RGB { 255, 255, 255 }));
    int nearEdge = alphaAt(*image, 19, 30), farther = alphaAt(*image, 16, 30), far = alphaAt(*image, 5, 30);
    EXPECT_GT(nearEdge, farther);
    // A gaussian of σ = blur / 2 = 2 leaves about 4 % of the colour's alpha 3.5 pixels out.
    EXPECT_GE(farther, 4);
    EXPECT_LE(farther, 16);
    EXPECT_LT(nearEdge, 0.8 * 255);
    EXPECT_EQ(far, 0);
    // Symmetric on all sides.
    EXPECT_NEAR(alphaAt(*image, 40, 30), nearEdge, 2);
    EXPECT_NEAR(alphaAt(*image, 30, 19), nearEdge, 2);
}

TEST(GraphicsContext, ClearShadowColourTurnsShadowsOff)
{
    ViewCanvas canvas(40, 40);
    GraphicsContext& g = canvas.context();
    g.setShadow({ 5, 5 }, 2, Color::clearColor());
    g.setFillColor(Color::whiteColor());
    g.fillRect(Rect(10, 10, 10, 10));
    g.setShadow({ 5, 5 }, 2, Color::blackColor());
    g.clearShadow();
    g.fillRect(Rect(10, 10, 10, 10));
    EXPECT_EQ(alphaAt(*canvas.image(), 23, 23), 0);
}

TEST(GraphicsContext, ImagesAreUprightInViewsAndCompositeByKind)
{
    ViewCanvas canvas(20, 20);
    GraphicsContext& g = canvas.context();
    g.setFillColor(Color::redColor());
    g.fillRect(Rect(0, 0, 20, 20));
    // Top row white, bottom row black.
    g.drawImage(*makeImage(1, 2, [](int, int y) { return y ? RGB {} : RGB { 255, 255, 255 }; }), Rect(0, 0, 10, 10));
    uint8_t gray[2] = { 100, 100 };
    g.drawImage(*Image::copy(1, 2, 1, PixelFormat::Gray8, gray), Rect(10, 0, 10, 10));
    // Premultiplied half-transparent white over the red.
    std::shared_ptr<uint8_t[]> translucent(new uint8_t[4] { 128, 128, 128, 128 });
    g.drawImage(*Image::create(1, 1, 4, PixelFormat::BGRX, translucent, 0, {}, true), Rect(0, 10, 10, 10));
    auto image = canvas.image();
    EXPECT_EQ(pixelAt(*image, 5, 0), (RGB { 255, 255, 255 }));
    EXPECT_EQ(pixelAt(*image, 5, 9), (RGB {}));
    EXPECT_EQ(pixelAt(*image, 15, 5), (RGB { 100, 100, 100 }));
    EXPECT_TRUE(near(pixelAt(*image, 5, 15), (RGB { 255, 128, 128 })));
    EXPECT_EQ(pixelAt(*image, 15, 15), (RGB { 255, 0, 0 }));
}

TEST(GraphicsContext, AlphaScalesWhatIsDrawn)
{
    ViewCanvas canvas(10, 10);
    GraphicsContext& g = canvas.context();
    g.setAlpha(0.5);
    g.setFillColor(Color::whiteColor());
    g.fillRect(Rect(0, 0, 5, 10));
    g.drawImage(*makeImage(1, 1, [](int, int) { return RGB { 255, 255, 255 }; }), Rect(5, 0, 5, 10));
    auto image = canvas.image();
    EXPECT_NEAR(alphaAt(*image, 2, 5), 128, 1);
    EXPECT_NEAR(alphaAt(*image, 7, 5), 128, 1);
}

TEST(GraphicsContext, TextMeasuresStablyAndMapsTheSystemFont)
{
    Font font = Font::systemFont(17);
    Size a = GraphicsContext::measureText("Saving..", font);
    EXPECT_GT(a.width, 10);
    EXPECT_GT(a.height, 10);
    EXPECT_EQ(GraphicsContext::measureText("Saving..", font), a);
    EXPECT_EQ(GraphicsContext::measureText("Saving..", Font { "Nimbus Sans", 17, false }), a);
    EXPECT_GT(GraphicsContext::measureText("Saving..", Font::boldSystemFont(17)).width, a.width);
    EXPECT_NEAR(GraphicsContext::measureText("Saving..", Font::systemFont(34)).width, 2 * a.width, 1);

    Size wrapped = GraphicsContext::measureText("one two three four five", font, 60);
    Size line = GraphicsContext::measureText("one two three four five", font);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GE(wrapped.height, 2 * line.height);
}

TEST(GraphicsContext, TextIsDrawnAtTheTopOfItsRectangleInBothFlips)
{
    for (bool yUp : { false, true }) {
        SCOPED_TRACE(yUp ? "bitmap" : "view");
        ViewCanvas canvas(200, 60);
        auto bitmap = BitmapContext::create(200, 60, 800, PixelFormat::BGRX);
        GraphicsContext& g = yUp ? static_cast<GraphicsContext&>(*bitmap) : canvas.context();
        Size size = g.drawText(
            "Hello", Rect(0, 0, 200, 60), Font::systemFont(17), Color::whiteColor(), TextAlignment::Center);
        EXPECT_EQ(size, GraphicsContext::measureText("Hello", Font::systemFont(17), 200));
        auto image = yUp ? bitmap->makeImage() : canvas.image();
        EXPECT_TRUE(anyInk(*image, 80, 0, 120, 25));
        EXPECT_FALSE(anyInk(*image, 0, 25, 200, 60));
        EXPECT_FALSE(anyInk(*image, 0, 0, 70, 60)); // centred
    }
}

TEST(GraphicsContext, TextIsUprightInBothFlips)
{
    // A "T" has its widest row of ink at the top of its ink.
    for (bool yUp : { false, true }) {
        SCOPED_TRACE(yUp ? "bitmap" : "view");
        ViewCanvas canvas(60, 60);
        auto bitmap = BitmapContext::create(60, 60, 240, PixelFormat::BGRX);
        GraphicsContext& g = yUp ? static_cast<GraphicsContext&>(*bitmap) : canvas.context();
        g.drawText("T", Rect(10, 10, 40, 40), Font::systemFont(30), Color::whiteColor());
        auto image = yUp ? bitmap->makeImage() : canvas.image();
        int first = -1, last = -1, widest = -1, widestCount = 0;
        for (int y = 0; y < 60; ++y) {
            int count = 0;
            for (int x = 0; x < 60; ++x)
                count += pixelAt(*image, x, y).r > 128;
            if (count) {
                first = first < 0 ? y : first;
                last = y;
            }
            if (count > widestCount)
                widest = y, widestCount = count;
        }
        ASSERT_GE(first, 10);
        EXPECT_GT(last - first, 10);
        EXPECT_LT(widest - first, (last - first) / 4);
    }
}
