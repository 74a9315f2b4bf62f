#include "kit/ui/Compositor.h"

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Png.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>

using namespace kit;

namespace {

struct RGB {
    int r, g, b;
};

RGB pixelAt(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    auto* row = cairo_image_surface_get_data(surface) + size_t(y) * cairo_image_surface_get_stride(surface);
    uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return { int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff) };
}

void expectPixel(cairo_surface_t* surface, int x, int y, RGB expected, const char* what)
{
    RGB p = pixelAt(surface, x, y);
    EXPECT_NEAR(p.r, expected.r, 2) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.g, expected.g, 2) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.b, expected.b, 2) << what << " at " << x << "," << y;
}

// Fills a green square in the middle of its bounds and counts its drawRect calls.
class SquareView : public View {
public:
    using View::View;
    bool hasCustomDrawing() const override { return true; }
    void drawRect(GraphicsContext& context, Rect rect) override
    {
        ++draws;
        lastRect = rect;
        Rect b = bounds();
        context.setFillColor(Color::greenColor());
        context.fillRect({ b.width() / 4, b.height() / 4, b.width() / 2, b.height() / 2 });
    }
    int draws = 0;
    Rect lastRect;
};

class CompositorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        window = Window::create({ 0, 0, 40, 30 });
    }
    void TearDown() override
    {
        window.reset();
        loop->advance(Seconds(10));
    }
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    Compositor compositor;
};

constexpr RGB black { 0, 0, 0 }, red { 255, 0, 0 }, green { 0, 255, 0 }, blue { 0, 0, 255 };

}

TEST_F(CompositorTest, DrawsASmallTreeAtAnyScale)
{
    auto box = View::create({ 5, 5, 10, 10 });
    box->setBackgroundColor(Color::redColor());
    auto square = std::make_shared<SquareView>(Rect { 20, 0, 20, 20 });
    auto half = View::create({ 0, 20, 40, 10 });
    half->setBackgroundColor(Color::whiteColor());
    half->setAlpha(0.5);
    auto hidden = View::create({ 0, 0, 40, 30 });
    hidden->setBackgroundColor(Color::blueColor());
    hidden->setHidden(true);
    auto child = View::create({ 2, 2, 4, 4 }); // inside the box, under its rotation
    child->setBackgroundColor(Color::blueColor());
    box->addSubview(child);
    box->setTransform(AffineTransform::makeRotation(std::numbers::pi)); // the child goes to the far corner
    for (auto& v : { box, std::static_pointer_cast<View>(square), half, hidden })
        window->addSubview(v);

    for (int scale : { 1, 2 }) {
        SCOPED_TRACE(scale);
        cairo_surface_t* s = compositor.render(*window, scale);
        ASSERT_EQ(cairo_image_surface_get_width(s), 40 * scale);
        ASSERT_EQ(cairo_image_surface_get_height(s), 30 * scale);
        auto at = [&](double x, double y, RGB expected, const char* what) {
            expectPixel(s, int(x * scale), int(y * scale), expected, what);
        };
        at(1, 1, black, "background");
        at(6, 6, red, "rotated box");
        at(11.5, 11.5, blue, "child turned with the box");
        at(30, 10, green, "custom drawing");
        at(21, 1, black, "custom drawing's clear margin");
        at(10, 25, { 128, 128, 128 }, "white at half alpha");
    }
}

TEST_F(CompositorTest, RedrawsAViewOnlyWhenMarkedResizedOrRescaled)
{
    auto square = std::make_shared<SquareView>(Rect { 0, 0, 20, 20 });
    window->addSubview(square);
    compositor.render(*window, 1);
    EXPECT_EQ(square->draws, 1);
    square->setCenter({ 20, 15 }); // moving needs no redraw
    compositor.render(*window, 1);
    EXPECT_EQ(square->draws, 1);
    expectPixel(compositor.surface(), 20, 15, green, "moved picture");

    square->setNeedsDisplayInRect({ 0, 0, 5, 5 });
    compositor.render(*window, 1);
    EXPECT_EQ(square->draws, 2);
    EXPECT_EQ(square->lastRect, Rect(0, 0, 5, 5));
    expectPixel(compositor.surface(), 20, 15, green, "the rest of the cached picture");

    square->setBounds({ 0, 0, 10, 10 });
    compositor.render(*window, 1);
    EXPECT_EQ(square->draws, 3);
    compositor.render(*window, 2);
    EXPECT_EQ(square->draws, 4);
    EXPECT_EQ(square->lastRect, Rect(0, 0, 10, 10));
    square->setBounds({ 5, 5, 10, 10 }); // the drawing's coordinates moved
    compositor.render(*window, 2);
    EXPECT_EQ(square->draws, 5);
    EXPECT_EQ(square->lastRect, Rect(5, 5, 10, 10));
    compositor.render(*window, 2);
    EXPECT_EQ(square->draws, 5);
}

// A live picture: a new colour every time it is drawn, over its whole bounds.
class LiveView : public SquareView {
public:
    using SquareView::SquareView;
    bool isRedrawnWhole() const override { return true; }
    void drawRect(GraphicsContext& context, Rect rect) override
    {
        ++draws;
        lastRect = rect;
        context.setFillColor(colour);
        context.fillRect(bounds());
    }
    Color colour = Color::redColor();
};

TEST_F(CompositorTest, AViewRedrawnWholeIsDrawnStraightIntoTheFrameAndFromAPictureOnlyWhenUnmarked)
{
    auto live = std::make_shared<LiveView>(Rect { 0, 0, 20, 20 });
    window->addSubview(live);
    // Over it, a view drawn from its cached picture as usual.
    auto square = std::make_shared<SquareView>(Rect { 10, 0, 20, 20 });
    window->addSubview(square);
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        live->colour = Color::redColor();
        live->setNeedsDisplay();
        compositor.render(*window, scale);
        const int drawn = live->draws;
        expectPixel(compositor.surface(), int(2 * scale), int(2 * scale), red, "the live picture");
        expectPixel(compositor.surface(), int(20 * scale), int(10 * scale), green, "the view over it");

        live->colour = Color::blueColor();
        live->setNeedsDisplay();
        compositor.render(*window, scale);
        EXPECT_EQ(live->draws, drawn + 1);
        expectPixel(compositor.surface(), int(2 * scale), int(2 * scale), blue, "the next live picture");
        expectPixel(compositor.surface(), int(20 * scale), int(10 * scale), green, "the view over it");

        // Unmarked, it is drawn once into a picture again, which then serves.
        square->setNeedsDisplay();
        compositor.render(*window, scale);
        EXPECT_EQ(live->draws, drawn + 2);
        compositor.render(*window, scale);
        EXPECT_EQ(live->draws, drawn + 2);
        expectPixel(compositor.surface(), int(2 * scale), int(2 * scale), blue, "the picture kept");
        // Marked in part, it is drawn into its picture in part, as any view.
        live->colour = Color::redColor();
        live->setNeedsDisplayInRect({ 0, 0, 5, 5 });
        compositor.render(*window, scale);
        expectPixel(compositor.surface(), int(2 * scale), int(2 * scale), red, "the part redrawn");
        expectPixel(compositor.surface(), int(8 * scale), int(8 * scale), blue, "the part kept");
    }
}

TEST_F(CompositorTest, DrawsPresentationValuesAndKnowsWhenAFrameIsDue)
{
    auto box = View::create({ 0, 0, 10, 30 });
    box->setBackgroundColor(Color::redColor());
    window->addSubview(box);
    EXPECT_TRUE(compositor.needsFrame());
    compositor.render(*window, 1);
    EXPECT_FALSE(compositor.needsFrame(*window));
    EXPECT_FALSE(compositor.needsFrame());
    box->setBackgroundColor(Color::blueColor());
    EXPECT_TRUE(compositor.needsFrame());
    box->setBackgroundColor(Color::redColor());
    compositor.render(*window, 1);

    View::beginAnimations("slide");
    View::setAnimationDuration(Seconds(1));
    View::setAnimationCurve(AnimationCurve::Linear);
    box->setCenter({ 35, 15 });
    View::commitAnimations();
    EXPECT_TRUE(compositor.needsFrame(*window));
    loop->advance(Seconds(0.5));
    compositor.render(*window, 1);
    EXPECT_TRUE(compositor.needsFrame(*window)); // still moving
    expectPixel(compositor.surface(), 20, 15, red, "midway");
    expectPixel(compositor.surface(), 35, 15, black, "not yet at the end");
    loop->advance(Seconds(0.5));
    compositor.render(*window, 1);
    EXPECT_FALSE(compositor.needsFrame(*window));
    expectPixel(compositor.surface(), 35, 15, red, "at the end");
}

TEST_F(CompositorTest, ATransitionShowsTheOldPictureGoingAndTheNewComing)
{
    auto container = View::create({ 0, 0, 40, 30 });
    container->layer(); // a container with a layer keeps its last picture
    window->addSubview(container);
    auto oldPage = View::create({ 0, 0, 40, 30 });
    oldPage->setBackgroundColor(Color::redColor());
    auto newPage = View::create({ 0, 0, 40, 30 });
    newPage->setBackgroundColor(Color::blueColor());
    container->addSubview(oldPage);
    compositor.render(*window, 1);

    struct Case {
        TransitionType type;
        TransitionSubtype subtype;
        RGB left, right; // at x = 10 and x = 30, halfway through
    };
    Case cases[] = {
        { TransitionType::Push, TransitionSubtype::FromRight, red, blue },
        { TransitionType::Push, TransitionSubtype::FromLeft, blue, red },
        { TransitionType::MoveIn, TransitionSubtype::FromRight, red, blue },
        { TransitionType::MoveIn, TransitionSubtype::FromLeft, blue, red },
        { TransitionType::Fade, TransitionSubtype::FromLeft, { 128, 0, 127 }, { 128, 0, 127 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type) * 10 + int(c.subtype));
        // Capture, swap, then add the transition, as a transition view does.
        container->layer().captureContent();
        oldPage->removeFromSuperview();
        container->addSubview(newPage);
        auto t = Transition::create();
        t->setType(c.type);
        t->setSubtype(c.subtype);
        t->setDuration(Seconds(1));
        container->layer().addAnimation(t, "k");
        compositor.render(*window, 1);
        expectPixel(compositor.surface(), 10, 15, red, "pending: still the old picture");
        expectPixel(compositor.surface(), 30, 15, red, "pending: still the old picture");
        loop->runDue();
        loop->advance(Seconds(0.5));
        compositor.render(*window, 1);
        expectPixel(compositor.surface(), 10, 15, c.left, "left half");
        expectPixel(compositor.surface(), 30, 15, c.right, "right half");
        EXPECT_TRUE(compositor.needsFrame(*window));
        loop->advance(Seconds(0.5));
        compositor.render(*window, 1);
        expectPixel(compositor.surface(), 10, 15, blue, "the end");
        EXPECT_FALSE(compositor.needsFrame(*window));
        // Back to the old page without animation for the next case.
        newPage->removeFromSuperview();
        container->addSubview(oldPage);
        compositor.render(*window, 1);
    }
}

TEST_F(CompositorTest, ATransitionOfDurationZeroChangesThePictureAtOnce)
{
    auto container = View::create({ 0, 0, 40, 30 });
    container->layer();
    window->addSubview(container);
    compositor.render(*window, 1);
    auto page = View::create({ 0, 0, 40, 30 });
    page->setBackgroundColor(Color::blueColor());
    container->addSubview(page);
    auto t = Transition::create();
    t->setDuration(Seconds(0));
    container->layer().addAnimation(t, "k");
    compositor.render(*window, 1);
    expectPixel(compositor.surface(), 20, 15, blue, "new page");
}

TEST_F(CompositorTest, WritesThePictureAsPNG)
{
    auto box = View::create({ 0, 0, 20, 30 });
    box->setBackgroundColor(Color::redColor());
    window->addSubview(box);
    EXPECT_FALSE(compositor.writePNG("/nonexistent/never.png").ok()); // nothing rendered yet
    compositor.render(*window, 1);
    TempDirectory folder;
    auto path = folder / "window.png";
    ASSERT_TRUE(compositor.writePNG(path.string()).ok());
    auto image = readPNG(path);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((*image)->width(), 40);
    const uint8_t* p = (*image)->row(15) + 4 * 5;
    EXPECT_EQ(p[2], 255); // red, in BGRX order
    EXPECT_EQ(p[0], 0);
    EXPECT_FALSE(compositor.writePNG("/nonexistent-dir/x.png").ok());
}

namespace {

// Whether two RGB24 pictures show the same pixels (the unused fourth byte aside).
::testing::AssertionResult samePixels(cairo_surface_t* a, cairo_surface_t* b)
{
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
    if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b))
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < height; ++y) {
        auto* rowA = reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(a) + size_t(y) * cairo_image_surface_get_stride(a));
        auto* rowB = reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(b) + size_t(y) * cairo_image_surface_get_stride(b));
        for (int x = 0; x < width; ++x) {
            if ((rowA[x] & 0xffffff) != (rowB[x] & 0xffffff))
                return ::testing::AssertionFailure()
                    << "first difference at " << x << "," << y << ": " << std::hex << rowA[x] << " vs " << rowB[x];
        }
    }
    return ::testing::AssertionSuccess();
}

cairo_rectangle_int_t extentsOf(const cairo_region_t* region)
{
    cairo_rectangle_int_t r;
    cairo_region_get_extents(region, &r);
    return r;
}

// A window of views apart from each other (boxes at least 4 points apart but where they
// overlap on purpose), composed at scale 1 into a target of its own.
class DamageTest : public CompositorTest {
protected:
    void SetUp() override
    {
        CompositorTest::SetUp();
        window = Window::create({ 0, 0, 60, 40 });
        window->setBackgroundColor(Color::blackColor());
        under = std::make_shared<SquareView>(Rect { 2, 2, 6, 6 });
        live = std::make_shared<LiveView>(Rect { 0, 0, 20, 20 });
        live->setBackgroundColor(Color::blackColor());
        badge = std::make_shared<SquareView>(Rect { 5, 5, 10, 10 });
        far = View::create({ 40, 0, 20, 16 });
        far->setBackgroundColor(Color::redColor());
        fade = View::create({ 0, 30, 60, 10 });
        fade->setBackgroundColor(Color::whiteColor());
        fade->setAlpha(0.5);
        container = View::create({ 30, 20, 20, 8 });
        container->layer();
        page = View::create({ 0, 0, 20, 8 });
        page->setBackgroundColor(Color::blueColor());
        container->addSubview(page);
        for (const ViewRef& view : std::initializer_list<ViewRef> { under, live, badge, far, fade, container })
            window->addSubview(view);
    }
    void TearDown() override
    {
        if (target)
            cairo_surface_destroy(target);
        CompositorTest::TearDown();
    }
    const cairo_region_t* compose(double scale = 1)
    {
        const int width = int(60 * scale), height = int(40 * scale);
        if (!target || cairo_image_surface_get_width(target) != width) {
            if (target)
                cairo_surface_destroy(target);
            target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        }
        return compositor.renderInto(target, *window, scale);
    }

    std::shared_ptr<SquareView> under, badge;
    std::shared_ptr<LiveView> live;
    ViewRef far, fade, container, page;
    cairo_surface_t* target { nullptr };
};

}

TEST_F(DamageTest, ComposesOnlyTheChangedViewAndWhatLiesOverItThere)
{
    const cairo_region_t* region = compose();
    EXPECT_EQ(extentsOf(region).width, 60) << "the first frame is composed whole";
    EXPECT_TRUE(cairo_region_is_empty(compose())) << "nothing changed";
    EXPECT_EQ(compositor.composedViewCount(), 0u);
    // A presenter composing only with renderInto is not asked for frames that change nothing.
    EXPECT_FALSE(compositor.needsFrame(*window));
    EXPECT_FALSE(compositor.needsFrame());

    const uint64_t draws = compositor.drawRectCount();
    live->setNeedsDisplay();
    region = compose();
    const auto box = extentsOf(region);
    EXPECT_TRUE(box.x == 0 && box.y == 0 && box.width == 22 && box.height == 22)
        << box.x << "," << box.y << " " << box.width << "×" << box.height << ": the live picture, a margin around";
    EXPECT_EQ(compositor.drawRectCount(), draws + 1);
    // The window's background where the live picture's opaque one leaves a margin, the live
    // picture and the badge over it; not the view under it, nor anything elsewhere.
    EXPECT_EQ(compositor.composedViewCount(), 3u);

    // A view under an opaque one: marked, it is neither drawn nor composed.
    under->setNeedsDisplay();
    compose();
    EXPECT_EQ(under->draws, 0) << "never seen, never drawn";
    EXPECT_EQ(compositor.composedViewCount(), 2u) << "the live picture and the badge, redrawn over the area";
    // Uncovered, it is.
    live->setHidden(true);
    compose();
    EXPECT_EQ(under->draws, 1);
    EXPECT_TRUE(samePixels(target, compositor.render(*window, 1)));
}

TEST_F(DamageTest, WhatIsComposedEqualsAFullRedrawAfterAnyChange)
{
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases {
        { "a live frame", [&] { live->setNeedsDisplay(); } },
        { "part of a view marked",
            [&] {
                badge->setNeedsDisplayInRect({ 0, 0, 3, 3 });
            } },
        { "moved",
            [&] {
                far->setCenter({ 30, 10 });
            } },
        { "moved back",
            [&] {
                far->setCenter({ 50, 8 });
            } },
        { "recoloured", [&] { far->setBackgroundColor(Color::greenColor()); } },
        { "resized",
            [&] {
                badge->setBounds({ 0, 0, 14, 6 });
            } },
        { "turned", [&] { badge->setTransform(AffineTransform::makeRotation(0.3)); } },
        { "more translucent", [&] { fade->setAlpha(0.2); } },
        { "hidden", [&] { far->setHidden(true); } },
        { "shown", [&] { far->setHidden(false); } },
        { "brought to the front", [&] { window->bringSubviewToFront(live.get()); } },
        { "sent to the back", [&] { window->sendSubviewToBack(live.get()); } },
        { "removed", [&] { badge->removeFromSuperview(); } },
        { "added", [&] { live->addSubview(badge); } },
        { "clipped", [&] { live->setClipsToBounds(true); } },
        { "inside a container", [&] { page->setBackgroundColor(Color::whiteColor()); } },
        { "the container moved",
            [&] {
                container->setCenter({ 30, 20 });
            } },
        { "the container translucent", [&] { container->setAlpha(0.6); } },
        { "the container opaque", [&] { container->setAlpha(1); } },
        { "an animation",
            [&] {
                View::beginAnimations("slide");
                View::setAnimationDuration(Seconds(1));
                View::setAnimationCurve(AnimationCurve::Linear);
                far->setCenter({ 10, 30 });
                View::commitAnimations();
                loop->advance(Seconds(0.3));
            } },
        { "the animation going on", [&] { loop->advance(Seconds(0.3)); } },
        { "the animation over", [&] { loop->advance(Seconds(0.5)); } },
        { "a transition added",
            [&] {
                container->layer().captureContent();
                page->setBackgroundColor(Color::redColor());
                auto t = Transition::create();
                t->setType(TransitionType::Push);
                t->setSubtype(TransitionSubtype::FromRight);
                t->setDuration(Seconds(1));
                container->layer().addAnimation(t, "k");
            } },
        { "the transition under way", [&] { loop->runDue(), loop->advance(Seconds(0.5)); } },
        { "the transition over", [&] { loop->advance(Seconds(0.6)); } },
        { "the window recoloured", [&] { window->setBackgroundColor(Color::grayColor()); } },
    };
    for (double scale : { 1.0, 2.0, 1.5 }) {
        SCOPED_TRACE(scale);
        compose(scale);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.change();
            compose(scale);
            cairo_surface_t* whole = compositor.render(*window, scale);
            ASSERT_TRUE(samePixels(target, whole));
        }
    }
}

namespace {

// A live picture that lends its frame: every byte of it varies, so that a blend wrong for any
// byte value shows. It lands a little wider than its bounds (cut off at the sides), as a live
// frame filling its view does.
class PictureView : public View {
public:
    using View::View;
    bool hasCustomDrawing() const override { return true; }
    bool isRedrawnWhole() const override { return true; }
    bool isOpaqueWhenDrawn() const override { return true; }
    Rect pictureRect() const { return { -3, 0, bounds().width() + 6, bounds().height() }; }
    ImageRef frameFor(double pixelsPerPoint)
    {
        const int width = int(std::lround(pictureRect().width() * pixelsPerPoint));
        const int height = int(std::lround(pictureRect().height() * pixelsPerPoint));
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 7 + i / 4 * 13 + seed) & 255);
        return Image::copy(width, height, width * 4, PixelFormat::BGRX, pixels.data());
    }
    void drawRect(GraphicsContext& context, Rect) override
    {
        double ppp = 1, unused = 0;
        cairo_user_to_device_distance(context.cairo(), &ppp, &unused);
        context.saveGState();
        context.clipToRect(bounds());
        context.drawImage(*frameFor(ppp), pictureRect());
        context.restoreGState();
    }
    std::optional<OpaquePicture> opaquePicture(double pixelsPerPoint) override
    {
        ++lent;
        return OpaquePicture { frameFor(pixelsPerPoint), pictureRect() };
    }
    int seed = 0;
    int lent = 0;
};

}

// The live picture copied by the compositor itself, with the translucent backgrounds over
// it blended on the way, composes what Cairo does; a view of another kind over it, or a
// fractional scale, leaves the rest to Cairo.
TEST_F(CompositorTest, ALentPictureAndTheVeilsOverItComposeWhatAWholeFrameShows)
{
    window = Window::create({ 0, 0, 60, 40 });
    window->setBackgroundColor(Color::blackColor());
    auto live = std::make_shared<PictureView>(Rect { 0, 0, 40, 40 });
    live->setBackgroundColor(Color::blackColor());
    auto veil = View::create({ 0, 0, 40, 30 });
    veil->setBackgroundColor(Color::fromWhite(0.5, 0.5));
    auto band = View::create({ 0, 24, 40, 16 }); // over the veil's edge
    band->setBackgroundColor(Color::fromWhite(0.0, 0.13));
    auto solid = View::create({ 4, 34, 8, 4 });
    solid->setBackgroundColor(Color::fromRGBA(0.2, 0.7, 0.9, 1));
    auto label = std::make_shared<SquareView>(Rect { 20, 4, 10, 10 }); // drawn by Cairo
    auto beside = View::create({ 44, 4, 12, 12 });
    beside->setBackgroundColor(Color::fromRGBA(1, 0, 0, 0.4));
    auto holder = View::create({ 0, 0, 60, 40 });
    window->addSubview(holder);
    for (const ViewRef& view : std::initializer_list<ViewRef> { live, veil, band, solid, beside, label })
        holder->addSubview(view);
    auto late = View::create({ 0, 16, 40, 4 }); // after the label: Cairo's
    late->setBackgroundColor(Color::fromRGBA(0, 0, 1, 0.3));
    holder->addSubview(late);

    for (double scale : { 1.0, 2.0, 1.5 }) {
        SCOPED_TRACE(scale);
        const int width = int(60 * scale), height = int(40 * scale);
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        const std::vector<std::pair<const char*, std::function<void()>>> changes {
            { "the first frame", [] {} },
            { "a new frame", [&] { ++live->seed, live->setNeedsDisplay(); } },
            { "the veil moved",
                [&] {
                    veil->setCenter({ 20, 16 }), live->setNeedsDisplay();
                } },
            { "only the label", [&] { label->setNeedsDisplay(); } },
            { "the label gone", [&] { label->setHidden(true), ++live->seed, live->setNeedsDisplay(); } },
            { "the band translucent as a whole", [&] { band->setAlpha(0.5), live->setNeedsDisplay(); } },
            { "the picture translucent", [&] { live->setAlpha(0.6), live->setNeedsDisplay(); } },
            { "in a translucent container",
                [&] {
                    live->setAlpha(1);
                    holder->setAlpha(0.7);
                    live->setNeedsDisplay();
                } },
        };
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            change();
            compositor.renderInto(target, *window, scale);
            ASSERT_TRUE(samePixels(target, compositor.render(*window, scale)));
        }
        cairo_surface_destroy(target);
        label->setHidden(false);
        band->setAlpha(1);
        live->setAlpha(1);
        holder->setAlpha(1);
        veil->setCenter({ 20, 15 });
    }
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(live->lent, 0) << "the picture was placed by the compositor";
    }
}
