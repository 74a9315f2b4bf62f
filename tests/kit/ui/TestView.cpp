#include "kit/ui/View.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

using namespace kit;

namespace {

void expectRect(Rect actual, Rect expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

}

TEST(View, FrameIsTheBoundingBoxOfTheBoundsUnderTheTransformAboutTheCentre)
{
    auto view = View::create({ 10, 20, 100, 50 });
    expectRect(view->bounds(), { 0, 0, 100, 50 });
    EXPECT_EQ(view->center(), (Point { 60, 45 }));

    view->setTransform(AffineTransform::makeScale(2, 0.5));
    expectRect(view->frame(), { -40, 32.5, 200, 25 });
    expectRect(view->bounds(), { 0, 0, 100, 50 });

    view->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
    expectRect(view->frame(), { 35, -5, 50, 100 });

    view->setTransform(AffineTransform::makeTranslation(0, 30));
    expectRect(view->frame(), { 10, 50, 100, 50 });
    EXPECT_EQ(view->center(), (Point { 60, 45 }));
}

TEST(View, SettingTheFrameUnderATransformKeepsTheTransformAndFitsTheBounds)
{
    struct Case {
        AffineTransform transform;
        Rect frame;
        Size expectedBounds;
        Point expectedCenter;
    };
    Case cases[] = {
        { {}, { 0, 0, 320, 427 }, { 320, 427 }, { 160, 213.5 } },
        { AffineTransform::makeScale(2, 4), { 0, 0, 200, 200 }, { 100, 50 }, { 100, 100 } },
        { AffineTransform::makeTranslation(0, 250), { 0, 0, 320, 340 }, { 320, 340 }, { 160, -80 } },
        { AffineTransform::makeRotation(std::numbers::pi / 2), { 0, 0, 40, 80 }, { 80, 40 }, { 20, 40 } },
    };
    for (const auto& c : cases) {
        auto view = View::create({ 0, 0, 10, 10 });
        view->setTransform(c.transform);
        view->setFrame(c.frame);
        EXPECT_NEAR(view->bounds().width(), c.expectedBounds.width, 1e-9);
        EXPECT_NEAR(view->bounds().height(), c.expectedBounds.height, 1e-9);
        EXPECT_NEAR(view->center().x, c.expectedCenter.x, 1e-9);
        EXPECT_NEAR(view->center().y, c.expectedCenter.y, 1e-9);
        expectRect(view->frame(), c.frame);
        EXPECT_EQ(view->transform(), c.transform);
    }
}

TEST(View, SubviewsKeepTheirOrderThroughInsertMoveAndRemove)
{
    auto parent = View::create({ 0, 0, 100, 100 });
    auto a = View::create(), b = View::create(), c = View::create();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubview(c, 0);
    auto order = [&] {
        std::vector<View*> v;
        for (auto& s : parent->subviews())
            v.push_back(s.get());
        return v;
    };
    EXPECT_EQ(order(), (std::vector<View*> { c.get(), a.get(), b.get() }));
    EXPECT_EQ(parent->indexOfSubview(a.get()), 1u);
    parent->bringSubviewToFront(c.get());
    EXPECT_EQ(order(), (std::vector<View*> { a.get(), b.get(), c.get() }));
    parent->insertSubview(b, 99); // an index past the end appends
    EXPECT_EQ(order(), (std::vector<View*> { a.get(), c.get(), b.get() }));

    auto other = View::create();
    other->addSubview(a); // moving to another superview takes it out of the first
    EXPECT_EQ(order(), (std::vector<View*> { c.get(), b.get() }));
    EXPECT_EQ(a->superview(), other.get());

    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_FALSE(parent->indexOfSubview(b.get()));

    // No cycles.
    a->addSubview(other);
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_EQ(a->superview(), other.get());
}

TEST(View, ASubviewRemovedByItsLastOwnerSurvivesTheCall)
{
    auto parent = View::create();
    std::weak_ptr<View> weak;
    {
        auto child = View::create();
        weak = child;
        parent->addSubview(child);
    }
    View* child = weak.lock().get();
    child->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(parent->subviews().empty());
}

TEST(View, ConvertsPointsThroughTransformsAndBoundsOrigins)
{
    auto window = Window::create({ 0, 0, 320, 480 });
    auto outer = View::create({ 100, 100, 100, 100 });
    auto inner = View::create({ 10, 10, 20, 20 });
    window->addSubview(outer);
    outer->addSubview(inner);
    outer->setTransform(AffineTransform::makeScale(2, 2));
    outer->setBounds({ 5, 5, 100, 100 });
    // outer's bounds point (5, 5) is its top left corner, at 150 − 100 = 50 in the window.
    Point p = outer->convertPointToView({ 5, 5 }, nullptr);
    EXPECT_NEAR(p.x, 50, 1e-9);
    EXPECT_NEAR(p.y, 50, 1e-9);
    Point q = inner->convertPointToView({ 0, 0 }, nullptr);
    EXPECT_NEAR(q.x, 50 + 2 * 5, 1e-9);
    EXPECT_NEAR(q.y, 50 + 2 * 5, 1e-9);
    Point back = inner->convertPointFromView(q, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    Point sideways = inner->convertPointToView({ 0, 0 }, outer.get());
    EXPECT_NEAR(sideways.x, 10, 1e-9);
    EXPECT_NEAR(sideways.y, 10, 1e-9);
}

TEST(View, HitTestFindsTheFrontmostDeepestViewThatTakesTouches)
{
    auto root = View::create({ 0, 0, 200, 200 });
    auto back = View::create({ 0, 0, 100, 100 });
    auto front = View::create({ 50, 50, 100, 100 });
    auto child = View::create({ 0, 0, 10, 10 }); // inside front, at (50, 50) in root
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(child);

    struct Case {
        const char* what;
        std::function<void()> change;
        Point point;
        View* expected;
    };
    Case cases[] = {
        { "overlap goes to the front view", [] {}, { 75, 75 }, front.get() },
        { "deepest view", [] {}, { 55, 55 }, child.get() },
        { "the maximum edge is outside", [] {}, { 200, 10 }, nullptr },
        { "empty space goes to the root", [] {}, { 190, 10 }, root.get() },
        { "hidden front view", [&] { front->setHidden(true); }, { 75, 75 }, back.get() },
        { "alpha below 0.01", [&] { front->setAlpha(0.009); }, { 75, 75 }, back.get() },
        { "alpha 0.01 takes touches", [&] { front->setAlpha(0.01); }, { 75, 75 }, front.get() },
        { "interaction off", [&] { front->setUserInteractionEnabled(false); }, { 75, 75 }, back.get() },
        { "inside a view with interaction off", [&] { front->setUserInteractionEnabled(false); }, { 55, 55 },
            back.get() },
        { "a subview outside its superview's bounds",
            [&] {
                child->setCenter({ 150, 150 });
            },
            { 200 - 1, 199 }, root.get() },
        { "transformed view", [&] { front->setTransform(AffineTransform::makeScale(0.5, 0.5)); }, { 140, 140 },
            root.get() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(root->hitTest(c.point, nullptr), c.expected);
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        front->setTransform({});
        child->setCenter({ 5, 5 });
    }
}

TEST(View, DisplayMarksCollectTheDirtyAreaWithinTheBounds)
{
    auto view = View::create({ 0, 0, 100, 50 });
    EXPECT_FALSE(view->needsDisplay());
    view->setNeedsDisplayInRect({ 10, 10, 5, 5 });
    view->setNeedsDisplayInRect({ 90, 40, 50, 50 });
    expectRect(view->dirtyRect(), { 10, 10, 90, 40 });
    view->clearNeedsDisplay();
    view->setNeedsDisplay();
    expectRect(view->dirtyRect(), { 0, 0, 100, 50 });
}

TEST(View, DumpHasTheBasePropertiesRoundedAndTheSubviewsInOrder)
{
    auto root = View::create({ 0, 0, 320, 480 });
    auto child = View::create({ 1.23456, 0, 10, 10 });
    child->setTag(7);
    child->setAlpha(0.5);
    child->setOutletName("snapButton");
    child->setTransform(AffineTransform::makeRotation(std::numbers::pi));
    root->addSubview(child);
    root->addSubview(View::create());
    auto json = root->dumpTree();
    EXPECT_EQ(json["class"], "UIView");
    EXPECT_EQ(json["frame"], nlohmann::json({ 0, 0, 320, 480 }));
    EXPECT_FALSE(json.contains("outlet"));
    ASSERT_EQ(json["subviews"].size(), 2u);
    auto& c = json["subviews"][0];
    EXPECT_EQ(c["frame"][0], 1.235);
    EXPECT_EQ(c["center"], nlohmann::json({ 6.235, 5 }));
    EXPECT_EQ(c["transform"], nlohmann::json({ -1, 0, 0, -1, 0, 0 }));
    EXPECT_EQ(c["alpha"], 0.5);
    EXPECT_EQ(c["hidden"], false);
    EXPECT_EQ(c["userInteractionEnabled"], true);
    EXPECT_EQ(c["tag"], 7);
    EXPECT_EQ(c["outlet"], "snapButton");
    EXPECT_TRUE(c["subviews"].empty());
    // No negative zeros from a rotation's rounding.
    EXPECT_EQ(c["transform"].dump(), "[-1.0,0.0,0.0,-1.0,0.0,0.0]");
}
