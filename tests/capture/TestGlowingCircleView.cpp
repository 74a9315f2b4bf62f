#include "capture/GlowingCircleView.h"

#include "kit/nib/ClassRegistry.h"
#include "support/ViewCanvas.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>

using namespace kit;
using lumivane::GlowingCircleView;

namespace {

// Premultiplied BGRA of one pixel after drawing the view into a transparent surface.
using Canvas = test_support::ViewCanvas;

constexpr std::array<int, 4> transparent { 0, 0, 0, 0 };

}

TEST(GlowingCircleView, AwakeFromNibMakesItWhiteAndVisibleAndAsksForARedraw)
{
    auto view = GlowingCircleView::create({ 0, 0, 20, 20 });
    view->setOnColor(Color::redColor());
    view->setAlpha(0);
    view->clearNeedsDisplay();
    view->awakeFromNib();
    EXPECT_EQ(view->onColor(), Color::whiteColor());
    EXPECT_EQ(view->alpha(), 1.0);
    EXPECT_TRUE(view->needsDisplay());

    // Setting the colour alone does not redraw.
    view->clearNeedsDisplay();
    view->setOnColor(Color::redColor());
    EXPECT_FALSE(view->needsDisplay());
}

TEST(GlowingCircleView, DrawsADiscInTheSmallerSideFilledAndStrokedInItsColour)
{
    auto view = GlowingCircleView::create({ 0, 0, 40, 20 });
    view->setOnColor(Color::redColor());
    Canvas canvas(40, 20);
    canvas.draw(*view);
    const std::array<int, 4> red { 0, 0, 255, 255 };
    EXPECT_EQ(canvas.pixel(20, 10), red); // the centre (w/2, h/2)
    EXPECT_EQ(canvas.pixel(28, 10), red); // within the radius of 10
    // The stroke (default width 1) reaches half a point beyond the radius: the pixel just
    // outside the disc's edge is half covered.
    EXPECT_NEAR(canvas.pixel(30, 10)[3], 128, 24);
    EXPECT_EQ(canvas.pixel(2, 10), transparent); // beyond the radius along the long side
    EXPECT_EQ(canvas.pixel(37, 10), transparent);
    EXPECT_EQ(canvas.pixel(12, 1), transparent); // outside the disc, near a corner of its square
}

TEST(GlowingCircleView, TheRegistryMakesItAndSetsItsColour)
{
    ClassRegistry registry;
    registerKitClasses(registry);
    GlowingCircleView::registerClass(registry);
    EXPECT_TRUE(registry.isKindOfClass("GlowingCircleView", "UIView"));
    auto object = registry.create("GlowingCircleView");
    auto* view = dynamic_cast<GlowingCircleView*>(object.get());
    ASSERT_NE(view, nullptr);
    auto applier = registry.propertyApplier("GlowingCircleView", "onColor");
    ASSERT_TRUE(applier);
    EXPECT_TRUE((*applier)(*view, nlohmann::json("red")));
    EXPECT_EQ(view->onColor(), Color::redColor());
    EXPECT_FALSE((*applier)(*view, nlohmann::json(42)));
    // The base class's properties serve it too.
    EXPECT_TRUE(registry.propertyApplier("GlowingCircleView", "frame"));
}
