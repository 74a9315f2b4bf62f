#include "capture/SnapButtonView.h"

#include "capture/SnapButtonViewDelegate.h"
#include "kit/foundation/RunLoop.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibLoader.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"
#include "support/ViewCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace kit;
using lumivane::SnapButtonView;

namespace {

class FakeDelegate final : public Object, public lumivane::SnapButtonViewDelegate {
public:
    bool snapEnabled() override
    {
        ++asked;
        return allow;
    }
    void stopTimer() override { ++stops; }
    void updateZoom(float zoom, bool animate) override
    {
        zooms.emplace_back(zoom, animate);
        if (cam)
            lumivane::applyPreviewZoom(*cam, zoom, animate, this);
    }
    void performCapture() override { ++captures; }

    bool allow { true };
    int asked { 0 };
    int stops { 0 };
    int captures { 0 };
    std::vector<std::pair<float, bool>> zooms;
    View* cam { nullptr };
};

class SnapButtonViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        window = Window::create({ 0, 0, 320, 480 });
        cam = View::create({ 0, 0, 320, 480 });
        window->addSubview(cam);
        button = SnapButtonView::create({ 0, 0, 320, 340 });
        window->addSubview(button);
        button->awakeFromNib();
        button->setDelegate(&delegate);
        delegate.cam = cam.get();
    }
    void TearDown() override { loop->advance(Seconds(5)); }

    void down(int finger, Point p) { window->sendTouch(finger, TouchPhase::Began, p, loop->now()); }
    void move(int finger, Point p) { window->sendTouch(finger, TouchPhase::Moved, p, loop->now()); }
    void up(int finger, Point p) { window->sendTouch(finger, TouchPhase::Ended, p, loop->now()); }
    void tap(Point p = { 160, 170 })
    {
        down(9, p);
        up(9, p);
    }
    // Two fingers landing one after the other, `separation` apart on a horizontal line.
    void pinchStart(double separation)
    {
        down(1, { 100, 170 });
        down(2, { 100 + separation, 170 });
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> cam;
    std::shared_ptr<SnapButtonView> button;
    FakeDelegate delegate;
};

}

TEST_F(SnapButtonViewTest, AwakeFromNibSetsUpTheZoomLabelAndBackground)
{
    Label* label = button->getZoomLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->superview(), button.get());
    EXPECT_EQ(label->frame(), Rect(110, 60, 120, 40));
    EXPECT_EQ(label->textColor(), Color::whiteColor());
    EXPECT_EQ(label->font(), Font::systemFont(38));
    EXPECT_EQ(label->backgroundColor(), Color::fromWhite(0.0, 0.0));
    EXPECT_TRUE(label->isHighlighted());
    EXPECT_EQ(label->alpha(), 0);
    EXPECT_EQ(label->shadowOffset(), (Size { -3, -2 }));
    EXPECT_EQ(label->shadowColor(), Color::fromWhite(0.0, 0.8));
    EXPECT_EQ(label->text(), "x 1.00");
    EXPECT_EQ(button->backgroundColor(), Color::fromWhite(0.5, 0.5));
    EXPECT_TRUE(button->isMultipleTouchEnabled());
    EXPECT_EQ(button->zoom(), 1.0f);
    EXPECT_TRUE(button->getSnapEnabled());
    EXPECT_FALSE(button->getWillSnap());
    EXPECT_EQ(button->getTouchRingRadius(), 35);
}

TEST_F(SnapButtonViewTest, AQuickTapShootsAndNeverShowsTheRing)
{
    down(1, { 160, 170 });
    EXPECT_TRUE(button->getWillSnap());
    loop->advance(Seconds(0.3));
    up(1, { 160, 170 });
    EXPECT_EQ(delegate.captures, 1);
    loop->advance(Seconds(1));
    EXPECT_FALSE(button->getTouchRing());
}

TEST_F(SnapButtonViewTest, HoldingShowsTheRingAfterHalfASecondAndTheLiftClearsIt)
{
    down(1, { 160, 170 });
    loop->advance(Seconds(0.49));
    EXPECT_FALSE(button->getTouchRing());
    button->clearNeedsDisplay();
    loop->advance(Seconds(0.02));
    EXPECT_TRUE(button->getTouchRing());
    EXPECT_EQ(button->dirtyRect(), button->bounds());
    EXPECT_EQ(button->getTouchDownPoint(), (Point { 160, 170 }));
    up(1, { 160, 170 });
    EXPECT_FALSE(button->getTouchRing());
    EXPECT_EQ(delegate.captures, 1);
}

TEST_F(SnapButtonViewTest, ARingRequestStillShowsOnADetachedButtonAndALiftReleasesIt)
{
    // Out of the tree with its last owner gone while a finger holds it: the request keeps
    // it, the ring still shows, and nothing holds it once the finger has lifted.
    down(1, { 160, 170 });
    std::weak_ptr<SnapButtonView> weak = button;
    button->removeFromSuperview();
    button.reset();
    loop->advance(Seconds(SnapButtonView::touchRingDelay));
    if (auto held = weak.lock())
        EXPECT_TRUE(held->getTouchRing());
    else
        ADD_FAILURE() << "the pending ring display did not keep the button";
    up(1, { 160, 170 });
    EXPECT_TRUE(weak.expired());

    // A lift cancels the request, which lets the button go at once.
    button = SnapButtonView::create({ 0, 0, 320, 340 });
    window->addSubview(button);
    button->awakeFromNib();
    button->setDelegate(&delegate);
    down(2, { 160, 170 });
    up(2, { 160, 170 });
    weak = button;
    button->removeFromSuperview();
    button.reset();
    EXPECT_TRUE(weak.expired());
    button = SnapButtonView::create({ 0, 0, 320, 340 });
}

TEST_F(SnapButtonViewTest, ADriftOfExactlyTheRadiusShootsAndOnePointMoreDoesNot)
{
    struct Case {
        int code;
        int radius;
    } cases[] = { { 0, 35 }, { 1, 50 }, { 2, 65 }, { 3, 35 }, { -1, 35 } };
    const Point start { 160, 170 };
    for (auto [code, radius] : cases) {
        SCOPED_TRACE(code);
        button->setTouchRingSize(code);
        EXPECT_EQ(button->getTouchRingRadius(), radius);
        double k = radius / 5.0; // a 3-4-5 triangle: the diagonal drift is exactly the radius
        Point drifts[] = { { start.x + radius, start.y }, { start.x + 3 * k, start.y + 4 * k },
            { start.x - radius, start.y } };
        for (Point to : drifts) {
            int before = delegate.captures;
            down(1, start);
            move(1, to);
            up(1, to);
            EXPECT_EQ(delegate.captures, before + 1) << to.x << "," << to.y;
        }
        int before = delegate.captures;
        down(1, start);
        loop->advance(Seconds(0.6));
        EXPECT_TRUE(button->getTouchRing());
        move(1, { start.x + radius + 1, start.y });
        EXPECT_FALSE(button->getWillSnap());
        EXPECT_FALSE(button->getTouchRing());
        // Coming back inside does not re-arm the press.
        move(1, start);
        up(1, start);
        EXPECT_EQ(delegate.captures, before);
    }
}

TEST_F(SnapButtonViewTest, ARefusedPressNeitherArmsNorShowsTheRingButALeftoverArmingShoots)
{
    tap(); // armed and released normally: willSnap stays set
    ASSERT_EQ(delegate.captures, 1);
    EXPECT_TRUE(button->getWillSnap());

    delegate.allow = false;
    down(1, { 100, 100 });
    EXPECT_EQ(button->getTouchDownPoint(), (Point { 100, 100 }));
    loop->advance(Seconds(1));
    EXPECT_FALSE(button->getTouchRing());
    delegate.allow = true; // the sequence ended while the finger was down
    up(1, { 100, 100 });
    EXPECT_EQ(delegate.captures, 2);

    // After a press that left the ring, a refused press has nothing left over to shoot.
    down(1, { 100, 100 });
    move(1, { 200, 100 });
    up(1, { 200, 100 });
    delegate.allow = false;
    down(1, { 100, 100 });
    delegate.allow = true;
    up(1, { 100, 100 });
    EXPECT_EQ(delegate.captures, 2);
}

TEST_F(SnapButtonViewTest, AfterAZoomTheLastLiftOnlyReArms)
{
    // One finger lifts first: the second finger's lift takes no picture.
    pinchStart(100);
    EXPECT_FALSE(button->getSnapEnabled());
    EXPECT_TRUE(button->getZoomStarted());
    up(2, { 200, 170 });
    EXPECT_FALSE(button->getZoomStarted());
    up(1, { 100, 170 });
    EXPECT_EQ(delegate.captures, 0);
    EXPECT_TRUE(button->getSnapEnabled());
    tap();
    EXPECT_EQ(delegate.captures, 1);

    // Both lift in the same event: the next tap only re-arms, the one after shoots.
    pinchStart(100);
    window->sendTouches(
        { { 1, TouchPhase::Ended, { 100, 170 } }, { 2, TouchPhase::Ended, { 200, 170 } } }, loop->now());
    EXPECT_FALSE(button->getSnapEnabled());
    tap();
    EXPECT_EQ(delegate.captures, 1);
    EXPECT_TRUE(button->getSnapEnabled());
    tap();
    EXPECT_EQ(delegate.captures, 2);
}

TEST_F(SnapButtonViewTest, ASecondFingerStopsARingThatHasNotAppeared)
{
    down(1, { 100, 170 });
    loop->advance(Seconds(0.3));
    down(2, { 200, 170 });
    loop->advance(Seconds(1));
    EXPECT_FALSE(button->getTouchRing());

    // A ring already drawn is cleared.
    up(2, { 200, 170 });
    up(1, { 100, 170 });
    down(1, { 100, 170 });
    loop->advance(Seconds(0.6));
    ASSERT_TRUE(button->getTouchRing());
    down(2, { 200, 170 });
    EXPECT_FALSE(button->getTouchRing());
}

TEST_F(SnapButtonViewTest, AZoomStepOfFiftyPointsFromOneGivesTheRateTimesTheSpread)
{
    pinchStart(100);
    EXPECT_EQ(button->getLastSeparation(), 100.0f);
    EXPECT_EQ(button->getZoomLabel()->alpha(), 1);
    EXPECT_EQ(button->getZoomLabel()->text(), "x 1.00");

    // 150.9 apart: truncated to 150, fifty points more than before.
    move(2, { 250.9, 170 });
    EXPECT_FLOAT_EQ(button->zoom(), 1.1125f);
    EXPECT_EQ(button->getLastSeparation(), 150.0f);
    ASSERT_EQ(delegate.zooms.size(), 1u);
    EXPECT_EQ(delegate.zooms[0], std::make_pair(button->zoom(), false));
    EXPECT_EQ(button->getZoomLabel()->text(), "x 1.11");
    EXPECT_EQ(cam->transform(), AffineTransform::makeScale(button->zoom(), button->zoom()));

    // Closing by the same fifty points uses the rate at 1.1125, so it does not land on 1.0.
    move(2, { 200, 170 });
    EXPECT_NEAR(button->zoom(), 1.1125 - 0.15496875, 1e-6);
    EXPECT_EQ(delegate.zooms.back().second, false);
}

TEST_F(SnapButtonViewTest, EndingAZoomSpringsBackIntoOneToThree)
{
    // Closed below 1: animated back to 1.0 in 0.1 s, the label reads x 1.00 as it fades.
    pinchStart(100);
    move(2, { 156, 170 });
    ASSERT_LT(button->zoom(), 1.0f);
    ASSERT_GT(button->zoom(), 0.89f);
    up(2, { 156, 170 });
    EXPECT_EQ(delegate.zooms.back(), std::make_pair(1.0f, true));
    EXPECT_EQ(button->zoom(), 1.0f);
    EXPECT_EQ(button->getZoomLabel()->text(), "x 1.00");
    EXPECT_EQ(cam->transform(), AffineTransform::identity());
    EXPECT_NE(cam->presentationTransform(), AffineTransform::identity());
    loop->advance(Seconds(0.1));
    EXPECT_EQ(cam->presentationTransform(), AffineTransform::identity());
    up(1, { 100, 170 });

    // Spread above 3: animated back to 3.0.
    pinchStart(10);
    double x = 110;
    while (button->zoom() <= 3.0f && x < 2000) {
        x += 60;
        move(2, { x, 170 });
    }
    ASSERT_GT(button->zoom(), 3.0f);
    ASSERT_LT(button->zoom(), 3.25f);
    up(2, { x, 170 });
    EXPECT_EQ(delegate.zooms.back(), std::make_pair(3.0f, true));
    EXPECT_EQ(button->zoom(), 3.0f);
    EXPECT_EQ(button->getZoomLabel()->text(), "x 3.00");
    up(1, { 100, 170 });

    // Exactly 3.0 is in range: applied without animation.
    pinchStart(100);
    up(2, { 200, 170 });
    EXPECT_EQ(delegate.zooms.back(), std::make_pair(3.0f, false));
    EXPECT_EQ(button->zoom(), 3.0f);
}

TEST_F(SnapButtonViewTest, TheZoomLabelFadesHalfASecondAfterTheGestureOverAFifthOfASecond)
{
    pinchStart(100);
    up(2, { 200, 170 });
    Label* label = button->getZoomLabel();
    EXPECT_EQ(label->alpha(), 0);
    loop->advance(Seconds(0.49));
    EXPECT_EQ(label->presentationAlpha(), 1);
    loop->advance(Seconds(0.11));
    EXPECT_GT(label->presentationAlpha(), 0);
    EXPECT_LT(label->presentationAlpha(), 1);
    loop->advance(Seconds(0.11));
    EXPECT_EQ(label->presentationAlpha(), 0);
}

TEST_F(SnapButtonViewTest, ALabelUpdateRedrawsOnlyTheLabelsRectangle)
{
    button->clearNeedsDisplay();
    button->updateZoomText(2.345f);
    EXPECT_EQ(button->getZoomLabel()->text(), "x 2.35");
    EXPECT_EQ(button->dirtyRect(), SnapButtonView::zoomLabelFrame);

    // A zoom step too: the preview's transform and the label, nothing else.
    pinchStart(100);
    button->clearNeedsDisplay();
    move(2, { 260, 170 });
    EXPECT_EQ(button->dirtyRect(), SnapButtonView::zoomLabelFrame);
}

TEST_F(SnapButtonViewTest, WithZoomDisabledTwoFingersStillDisarmButChangeNothing)
{
    pinchStart(100);
    move(2, { 300, 170 });
    up(2, { 300, 170 });
    up(1, { 100, 170 });
    float earlier = button->zoom();
    ASSERT_GT(earlier, 1.0f);
    size_t updates = delegate.zooms.size();

    button->setZoomEnabled(false);
    EXPECT_EQ(button->zoom(), earlier);
    pinchStart(100);
    EXPECT_FALSE(button->getZoomStarted());
    EXPECT_EQ(button->getZoomLabel()->alpha(), 0);
    move(2, { 300, 170 });
    down(3, { 50, 50 }); // a third finger does not end (or clamp) anything either
    up(3, { 50, 50 });
    up(2, { 300, 170 });
    up(1, { 100, 170 });
    EXPECT_EQ(delegate.zooms.size(), updates);
    EXPECT_EQ(button->zoom(), earlier);
    EXPECT_EQ(delegate.captures, 0);
    EXPECT_EQ(cam->transform(), AffineTransform::makeScale(earlier, earlier));
}

TEST_F(SnapButtonViewTest, AThirdFingerEndsTheZoomAndEndsItAgainOnEveryMove)
{
    pinchStart(10);
    move(2, { 400, 170 });
    move(2, { 700, 170 });
    ASSERT_TRUE(button->getZoomStarted());
    float before = button->zoom();
    ASSERT_GT(before, 3.0f);

    down(3, { 50, 50 });
    EXPECT_FALSE(button->getZoomStarted());
    EXPECT_EQ(delegate.zooms.back(), std::make_pair(3.0f, true));
    size_t updates = delegate.zooms.size();
    for (int i = 0; i < 3; ++i) {
        move(3, { 60.0 + i, 50 });
        EXPECT_EQ(delegate.zooms.size(), updates + i + 1);
        EXPECT_EQ(delegate.zooms.back(), std::make_pair(3.0f, false));
    }
    // Moving the two zoom fingers now changes nothing: the zoom has ended.
    up(3, { 62, 50 });
    move(2, { 100, 170 });
    EXPECT_EQ(button->zoom(), 3.0f);
}

TEST_F(SnapButtonViewTest, ACancelledPressTakesNoPictureAndLeavesNoRing)
{
    down(1, { 160, 170 });
    loop->advance(Seconds(0.6));
    ASSERT_TRUE(button->getTouchRing());
    window->cancelAllTouches(loop->now());
    EXPECT_FALSE(button->getTouchRing());
    EXPECT_FALSE(button->getWillSnap());
    EXPECT_EQ(delegate.captures, 0);
    tap();
    EXPECT_EQ(delegate.captures, 1);
}

TEST_F(SnapButtonViewTest, LengthenAndShortenSetTheTwoFrames)
{
    button->lengthenView();
    EXPECT_EQ(button->frame(), Rect(0, 0, 320, 427));
    button->shortenView();
    EXPECT_EQ(button->frame(), Rect(0, 0, 320, 340));
}

TEST(SnapButtonViewMath, DistanceTakesDifferencesInFloatAndTheRootInDouble)
{
    struct Case {
        Point a, b;
        float expected;
    } cases[] = {
        { { 0, 0 }, { 3, 4 }, 5.0f }, { { 10, 20 }, { 10, 20 }, 0.0f },
        { { 100000001, 0 }, { 100000000, 0 }, 0.0f }, // equal once in single precision
        { { 0, 0 }, { 1e20, 0 }, 1e20f }, // the square would overflow a float
    };
    for (auto& c : cases)
        EXPECT_EQ(SnapButtonView::calculateDistanceFromPoint(c.a, c.b), c.expected) << c.b.x;
}

TEST(SnapButtonViewMath, TheZoomRateIsAParabolaPeakingAtTwo)
{
    struct Case {
        float zoom;
        float rate;
    } cases[] = { { 1.0f, 0.1125f }, { 3.0f, 0.1125f }, { 1.5f, 0.2625f }, { 2.5f, 0.2625f }, { 2.0f, 0.3125f },
        { 0.75f, 0.0f }, { 3.25f, 0.0f } };
    for (auto [zoom, rate] : cases)
        EXPECT_FLOAT_EQ(SnapButtonView::calculateChangeSpeed(zoom), rate) << zoom;
    EXPECT_LT(SnapButtonView::calculateChangeSpeed(0.5f), 0);
    EXPECT_LT(SnapButtonView::calculateChangeSpeed(3.5f), 0);
}

namespace {

// A surface painted red for the button to draw into; pixels read back premultiplied BGRA.
struct Canvas : test_support::ViewCanvas {
    Canvas(int w, int h)
        : ViewCanvas(w, h)
    {
        fill(Color::redColor());
    }
};

}

TEST_F(SnapButtonViewTest, DrawRectClearsItsRectangleAndFillsTheRing)
{
    {
        Canvas canvas(320, 340);
        canvas.draw(*button, { 0, 0, 100, 100 });
        EXPECT_EQ(canvas.pixel(50, 50), (std::array<int, 4> { 0, 0, 0, 0 }));
        EXPECT_EQ(canvas.pixel(150, 150), (std::array<int, 4> { 0, 0, 255, 255 })); // outside the rectangle
    }
    down(1, { 160, 170 });
    loop->advance(Seconds(0.6));
    ASSERT_TRUE(button->getTouchRing());
    Canvas canvas(320, 340);
    canvas.draw(*button);
    // (0.0, 0.68, 0.94) at alpha 0.2, premultiplied: blue 0.188, green 0.136, red 0.
    auto centre = canvas.pixel(160, 170);
    EXPECT_NEAR(centre[0], 48, 1);
    EXPECT_NEAR(centre[1], 35, 1);
    EXPECT_EQ(centre[2], 0);
    EXPECT_NEAR(centre[3], 51, 1);
    EXPECT_EQ(canvas.pixel(160 + 33, 170), centre); // inside the 35-point radius
    EXPECT_EQ(canvas.pixel(160 + 37, 170), (std::array<int, 4> { 0, 0, 0, 0 })); // filled, not stroked
    up(1, { 160, 170 });
}

TEST_F(SnapButtonViewTest, ApplyPreviewZoomScalesAboutTheCentreAtOnceOrInATenthOfASecond)
{
    lumivane::applyPreviewZoom(*cam, 2.0f, false, nullptr);
    EXPECT_EQ(cam->frame(), Rect(-160, -240, 640, 960));
    EXPECT_EQ(cam->presentationTransform(), AffineTransform::makeScale(2, 2));

    lumivane::applyPreviewZoom(*cam, 1.0f, true, &delegate);
    EXPECT_EQ(cam->transform(), AffineTransform::identity());
    loop->advance(Seconds(0.05));
    double midScale = cam->presentationTransform().a;
    EXPECT_GT(midScale, 1.0);
    EXPECT_LT(midScale, 2.0);
    loop->advance(Seconds(0.05));
    EXPECT_EQ(cam->presentationTransform(), AffineTransform::identity());
}

TEST(SnapButtonViewNib, TheInterfaceFileMakesTheButtonAndConnectsItsDelegate)
{
    auto loop = RunLoop::makeMain(std::make_shared<ManualClock>());
    ClassRegistry registry;
    registerKitClasses(registry);
    registry.registerClass(SnapButtonView::staticObjectClass());
    auto delegate = std::make_shared<FakeDelegate>();
    auto nib = NibLoader::loadData(R"({
        "objects": [ { "class": "UIView", "id": "page", "frame": [0, 0, 320, 480],
            "subviews": [ { "class": "SnapButtonView", "id": "snapButton", "frame": [0, 0, 320, 340],
                            "properties": { "backgroundColor": "black" } } ] } ],
        "connections": [ { "outlet": "delegate", "from": "snapButton", "to": "appDelegate" } ]
    })",
        "Test.json", nullptr, { { "appDelegate", delegate } }, registry);
    ASSERT_TRUE(nib.ok()) << nib.error();
    auto button = nib.value().objectAs<SnapButtonView>("snapButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->delegate(), delegate.get());
    EXPECT_NE(button->getZoomLabel(), nullptr);
    EXPECT_TRUE(button->isMultipleTouchEnabled());
    EXPECT_TRUE(registry.isKindOfClass("SnapButtonView", "UIButton"));
    // awakeFromNib runs after the properties and sets the button's own background.
    EXPECT_EQ(button->backgroundColor(), Color::fromWhite(0.5, 0.5));
}
