/*
 * Runs the options bar through paging, showing, hiding and tips, then checks page layout and the
 * pixels of the arrow and triangle drawings. The fixture wires the bar by hand the way a nib
 * would: views first, then outlets by name, then `awakeFromNib`. Fakes for the shutter surface and
 * the thumbnails log what the bar tells them. Animations are stepped with `loop->advance`, so a
 * test can look at a slide halfway; model values change at once, while presentation values follow
 * the clock.
 */
#include "optionsbar/MenuScrollView.h"

#include "kit/foundation/ObjectClass.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/HtmlView.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/Window.h"
#include "optionsbar/ArrowView.h"
#include "optionsbar/HideTriangleView.h"
#include "optionsbar/OptionsPageView.h"
#include "optionsbar/PreviewManager.h"
#include "support/ViewCanvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace kit;
using namespace lumivane;

namespace {

// Stands for the shutter surface: answers its two messages by name and counts them.
class FakeShutter final : public View {
public:
    using View::View;
    // Built once, on the first call, and chained to the table of `View`. The selector strings are
    // what the bar's messages are matched against, so they must keep their exact spelling; the log
    // uses shorter names.
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = ObjectClass::define<FakeShutter>("FakeShutter", View::staticObjectClass())
                                             .selector("lengthenView", &FakeShutter::lengthen)
                                             .selector("shortenView", &FakeShutter::shorten);
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
    void lengthen() { calls.push_back("lengthen"); }
    void shorten() { calls.push_back("shorten"); }
    std::vector<std::string> calls;
};

// Logs each value passed: true when the thumbnails are to be hidden.
class FakePreviews final : public PreviewManager {
public:
    void setHidden(bool hidden) override { calls.push_back(hidden); }
    std::vector<bool> calls;
};

class MenuScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        window = Window::create({ 0, 0, 320, 427 });
        shutter = std::make_shared<FakeShutter>(Rect { 0, 0, 320, 427 });
        // Added before the bar and so behind it. The bar covers y 250 to 427 of the window, its
        // lower end.
        window->addSubview(shutter);
        bar = MenuScrollView::create({ 0, 250, 320, 177 });
        window->addSubview(bar);
        // The arrows mirror each other about the bar's middle and reach past its edges: x runs
        // from −82 to 78 here and from 242 to 402 on the right, so about half of each is on
        // screen.
        left = ArrowView::create({ -82, 99.5, 160, 80 });
        right = ArrowView::create({ 242, 99.5, 160, 80 });
        bar->addSubview(left);
        bar->addSubview(right);
        holder = TransitionView::create({ 20, 94, 280, 66 });
        bar->addSubview(holder);
        indicator = PageControl::create({ 110, 160, 100, 14 });
        bar->addSubview(indicator);
        // Ends at y = 90, so it lies wholly within the tip area yet must still take touches.
        triangle = HideTriangleView::create({ 104, 42, 112, 48 });
        bar->addSubview(triangle);
        // A name the bar does not accept stops the set-up here, not later in some unrelated check.
        ASSERT_TRUE(bar->setOutlet("buttonHolder", holder));
        ASSERT_TRUE(bar->setOutlet("pageIndicator", indicator));
        ASSERT_TRUE(bar->setOutlet("leftArrow", left));
        ASSERT_TRUE(bar->setOutlet("rightArrow", right));
        ASSERT_TRUE(bar->setOutlet("snapButton", shutter));
        // Runs after the outlets are connected, as in a nib load, so the bar can reach them while
        // it sets itself up.
        bar->awakeFromNib();
        triangle->awakeFromNib();
        bar->setPreviewManager(&previews);
    }
    void TearDown() override
    {
        // Lets running slides finish while the views still exist.
        loop->advance(Seconds(5));
        window.reset();
        // The bar was given a plain pointer to `previews`, the member destroyed first. Letting go
        // of the window and the bar here releases the bar before that.
        bar.reset();
    }

    void addPages(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto page = OptionsPageView::create(bar->optionsRect(), { View::create({ 0, 0, 70, 40 }) });
            // Tags start at 1, so the tag shown is the page number plus one.
            page->setTag(i + 1);
            bar->addPage(page);
        }
        loop->advance(Seconds(0.05));
    }
    // Null when no slide is attached to the holder, which the tests use as the sign that nothing
    // moved.
    std::shared_ptr<Transition> slide() const
    {
        return holder->layer().animationForKey(std::string(TransitionView::animationKey));
    }
    // −1 unless the holder has exactly one page, so a check on the tag also proves that the old
    // page was taken out.
    int shownPageTag() const { return holder->subviews().size() == 1 ? holder->subviews()[0]->tag() : -1; }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<FakeShutter> shutter;
    std::shared_ptr<MenuScrollView> bar;
    std::shared_ptr<ArrowView> left, right;
    std::shared_ptr<TransitionView> holder;
    std::shared_ptr<PageControl> indicator;
    std::shared_ptr<HideTriangleView> triangle;
    FakePreviews previews;
};

TEST_F(MenuScrollViewTest, StartsHiddenWithItsTipAreaInPlace)
{
    EXPECT_TRUE(bar->hidden());
    // The bar is 177 high and its tip area 90, so 177 − 90 = 87 points down leaves just the tip
    // area within the window.
    EXPECT_EQ(bar->transform(), AffineTransform::makeTranslation(0, 87));
    EXPECT_EQ(left->direction(), 0);
    EXPECT_EQ(right->direction(), 1);
    EXPECT_EQ(left->alpha(), 0.7);
    EXPECT_EQ(triangle->direction(), 1);
    // The band and then the text lie behind everything else in the bar, so a tip does not cover
    // the triangle.
    ASSERT_GE(bar->subviews().size(), 2u);
    EXPECT_EQ(bar->subviews()[0].get(), bar->getLabelBackground());
    EXPECT_EQ(bar->subviews()[1].get(), bar->getLabelText());
    EXPECT_EQ(bar->getLabelBackground()->frame(), (Rect { 0, 90, 320, 1 }));
    EXPECT_EQ(bar->getLabelText()->frame(), (Rect { 0, 0, 320, 90 }));
    EXPECT_FALSE(bar->getTipsShowState());
}

TEST_F(MenuScrollViewTest, PagesWrapBothWaysAndTheDotsMoveWhenTheSlideEnds)
{
    addPages(3);
    EXPECT_EQ(indicator->numberOfPages(), 3);
    EXPECT_EQ(shownPageTag(), 1);

    // The page already shown: nothing at all.
    bar->goToPage(0);
    // 3 modulo 3 is page 0, the one showing.
    bar->goToPage(3);
    EXPECT_FALSE(slide());

    struct Step {
        ArrowView* arrow;
        int page;
        TransitionSubtype direction;
    };
    // From the first, the left arrow shows the last from the left; from the last, the right
    // arrow shows the first from the right; then one on from the right.
    for (Step step :
        { Step { left.get(), 2, TransitionSubtype::FromLeft }, Step { right.get(), 0, TransitionSubtype::FromRight },
            Step { right.get(), 1, TransitionSubtype::FromRight },
            Step { left.get(), 0, TransitionSubtype::FromLeft } }) {
        // The steps build on each other: 0 → 2 → 0 → 1 → 0.
        int before = bar->currentPageNumber();
        bar->changePageAction(step.arrow);
        auto running = slide();
        ASSERT_TRUE(running) << step.page;
        EXPECT_EQ(running->type(), TransitionType::Push);
        EXPECT_EQ(running->subtype(), step.direction) << step.page;
        EXPECT_EQ(running->duration(), Seconds(0.2));
        // The holder already has the new page, while the page number and the dots wait for the end
        // of the slide.
        EXPECT_EQ(shownPageTag(), step.page + 1);
        // 0.15 s into a slide of 0.2 s; the next advance takes it to 0.25 s, past the end.
        loop->advance(Seconds(0.15));
        EXPECT_EQ(bar->currentPageNumber(), before) << step.page;
        loop->advance(Seconds(0.1));
        EXPECT_EQ(bar->currentPageNumber(), step.page);
        EXPECT_EQ(indicator->currentPage(), step.page);
    }
    // Anything but an arrow pages nowhere.
    bar->changePageAction(triangle.get());
    bar->changePageAction(nullptr);
    EXPECT_FALSE(slide());
}

TEST_F(MenuScrollViewTest, RequestedPagesAreTakenModuloTheCount)
{
    struct Case {
        int requested;
        int page;
        TransitionSubtype direction;
    };
    // Each case starts on page 0 of three. The remainder is brought into 0 to 2, so −5 gives page
    // 1. The direction follows the number as requested: −5 slides from the left, although page 1
    // comes after page 0.
    for (Case c : { Case { 5, 2, TransitionSubtype::FromRight }, Case { -1, 2, TransitionSubtype::FromLeft },
             Case { 4, 1, TransitionSubtype::FromRight }, Case { -5, 1, TransitionSubtype::FromLeft } }) {
        // A fresh bar for each case, put into the fixture's members because `addPages`, `slide`
        // and `shownPageTag` work on those. Just the holder and the page indicator are connected,
        // so the bar has to wake without its other outlets.
        bar = MenuScrollView::create({ 0, 250, 320, 177 });
        holder = TransitionView::create({ 0, 94, 320, 66 });
        indicator = PageControl::create({ 110, 160, 100, 14 });
        bar->addSubview(holder);
        bar->addSubview(indicator);
        bar->setOutlet("buttonHolder", holder);
        bar->setOutlet("pageIndicator", indicator);
        bar->awakeFromNib();
        addPages(3);
        bar->goToPage(c.requested);
        // Checked with an assert because the next line follows the pointer.
        ASSERT_TRUE(slide()) << c.requested;
        EXPECT_EQ(slide()->subtype(), c.direction) << c.requested;
        loop->advance(Seconds(0.3));
        EXPECT_EQ(bar->currentPageNumber(), c.page) << c.requested;
        EXPECT_EQ(shownPageTag(), c.page + 1) << c.requested;
    }
}

TEST_F(MenuScrollViewTest, ATapWhileAPageSlidesIsLost)
{
    addPages(3);
    bar->nextPage();
    loop->advance(Seconds(0.01)); // the slide has started
    ASSERT_TRUE(holder->isTransitioning());
    // One tap forward and one back: each is dropped, not queued, so the page is still 1 after the
    // slide.
    bar->changePageAction(right.get());
    bar->changePageAction(left.get());
    loop->advance(Seconds(0.3));
    EXPECT_EQ(bar->currentPageNumber(), 1);
    EXPECT_EQ(shownPageTag(), 2);
    // Once it has ended the arrows work again.
    bar->changePageAction(right.get());
    loop->advance(Seconds(0.3));
    EXPECT_EQ(bar->currentPageNumber(), 2);
}

TEST_F(MenuScrollViewTest, ShowAndHideMoveTheBarTheShutterSurfaceAndTheThumbnails)
{
    double height = bar->frame().height();
    // The triangle's direction picks the action: 1 shows the bar and 0 hides it. It is turned as
    // part of the call, so pressing it again does the opposite.
    bar->showHideAction(triangle.get());
    // The model value at once: the bar counts as shown as soon as the slide has begun.
    EXPECT_FALSE(bar->hidden());
    EXPECT_EQ(triangle->direction(), 0);
    EXPECT_EQ(shutter->calls, (std::vector<std::string> { "shorten" }));
    // The thumbnails are hidden while the bar is shown, and the shutter surface is shortened to
    // match.
    EXPECT_EQ(previews.calls, (std::vector<bool> { true }));
    loop->advance(Seconds(0.15));
    // Strictly between the ends, 87 and 0, which proves that the bar slides and does not jump.
    double ty = bar->presentationTransform().ty;
    EXPECT_GT(ty, 1);
    EXPECT_LT(ty, 86);
    loop->advance(Seconds(0.2));
    EXPECT_TRUE(bar->presentationTransform().isIdentity());

    bar->showHideAction(triangle.get());
    EXPECT_TRUE(bar->hidden());
    // No time has passed since the call: this is the model value, already at its end.
    EXPECT_EQ(bar->transform(), AffineTransform::makeTranslation(0, height - 90));
    EXPECT_EQ(triangle->direction(), 1);
    EXPECT_EQ(shutter->calls, (std::vector<std::string> { "shorten", "lengthen" }));
    EXPECT_EQ(previews.calls, (std::vector<bool> { true, false }));

    // Any other direction moves nothing and turns nothing.
    triangle->setDirection(5);
    bar->showHideAction(triangle.get());
    EXPECT_TRUE(bar->hidden());
    EXPECT_EQ(triangle->direction(), 5);
    EXPECT_EQ(shutter->calls.size(), 2u);
    // Not a triangle: ignored.
    bar->showHideAction(left.get());
    // The third entry comes from the call with direction 5, which still reached the thumbnails
    // though it moved nothing; the arrow added none.
    EXPECT_EQ(previews.calls.size(), 3u);
}

TEST_F(MenuScrollViewTest, TipBandGrowsThenTheTextShowsAndBothGoBack)
{
    auto* text = bar->getLabelText();
    auto* band = bar->getLabelBackground();
    loop->advance(Seconds(1));
    bar->showOptionsLabel("<h3>One</h3>");
    EXPECT_TRUE(bar->getTipsShowState());
    EXPECT_EQ(text->html(), "<h3>One</h3>");
    // The band is 1 point high at y = 90, so its centre is 90.5. Scaled by 89 about the centre and
    // moved up 45, it is centred on 45.5 and spans 1 to 90.
    EXPECT_EQ(band->transform(), (AffineTransform { 1, 0, 0, 89, 0, -45 }));
    EXPECT_EQ(band->frame(), (Rect { 0, 1, 320, 89 }));
    loop->advance(Seconds(0.13));
    // The text waits for the band to grow: still invisible at 0.13 s, fully there at 0.21 s.
    EXPECT_EQ(text->presentationAlpha(), 0.0);
    loop->advance(Seconds(0.08));
    EXPECT_EQ(text->presentationAlpha(), 1.0);

    // While it shows, only the text changes.
    bar->showOptionsLabel("<h3>Two</h3>");
    EXPECT_EQ(text->html(), "<h3>Two</h3>");
    EXPECT_FALSE(text->hasRunningAnimations());
    EXPECT_FALSE(band->hasRunningAnimations());

    bar->hideOptionsLabel();
    EXPECT_FALSE(bar->getTipsShowState());
    loop->advance(Seconds(0.1));
    // Hiding goes in reverse order: the text is gone after 0.1 s while the band is still
    // shrinking, and at 0.36 s the band is back to its single point.
    EXPECT_EQ(text->presentationAlpha(), 0.0);
    EXPECT_GT(band->presentationTransform().d, 2);
    loop->advance(Seconds(0.26));
    EXPECT_TRUE(band->presentationTransform().isIdentity());
}

TEST_F(MenuScrollViewTest, TheTipAreaLetsTouchesThroughToTheShutterSurface)
{
    addPages(1);
    bar->showHideAction(triangle.get());
    loop->advance(Seconds(1));
    // (40, 20) within the bar: inside the tip area, left of the triangle and above the arrow, so
    // the touch falls through to the view behind.
    EXPECT_EQ(window->hitTest({ 40, 270 }, nullptr), shutter.get());
    EXPECT_EQ(window->hitTest(triangle->convertPointToView({ 56, 30 }, nullptr), nullptr), triangle.get());
    // y = 127 within the bar. x = 10 is left of the button holder, which starts at 20, and 310 is
    // right of its end at 300, so the arrows are hit.
    EXPECT_EQ(window->hitTest({ 10, 127 + 250 }, nullptr), left.get());
    EXPECT_EQ(window->hitTest({ 310, 127 + 250 }, nullptr), right.get());
}

TEST(OptionsPageView, ButtonsAreSpreadEvenlyOnTheMiddleLine)
{
    struct Case {
        int count;
        double firstX, spacing;
    };
    // The page keeps 20 points free at each side and splits the other 280 into equal slots, with a
    // button centred in each. Four buttons give slots of 70 and a first centre at 20 + 35 = 55; a
    // single one sits at 20 + 140 = 160.
    for (Case c : { Case { 4, 55, 70 }, Case { 3, 20 + 280.0 / 6, 280.0 / 3 }, Case { 1, 160, 0 } }) {
        std::vector<std::shared_ptr<View>> buttons;
        for (int i = 0; i < c.count; ++i)
            buttons.push_back(View::create({ 0, 0, 70, 40 }));
        auto page = OptionsPageView::create({ 0, 0, 320, 66 }, buttons);
        ASSERT_EQ(page->subviews().size(), size_t(c.count));
        for (int i = 0; i < c.count; ++i) {
            // A tolerance because a third of 280 has no exact value in floating point.
            EXPECT_NEAR(page->subviews()[size_t(i)]->center().x, c.firstX + i * c.spacing, 1e-9) << c.count;
            EXPECT_EQ(page->subviews()[size_t(i)]->center().y, 33) << c.count;
        }
    }
    EXPECT_TRUE(OptionsPageView::create({ 0, 0, 320, 66 }, {})->subviews().empty());
}

// One view drawn on a transparent surface.
struct Canvas : test_support::ViewCanvas {
    using ViewCanvas::ViewCanvas;
    // The white stroke: opaque and bright.
    bool isStroke(double x, double y) const
    {
        // Index 3 is the alpha. Alone it would also accept a dense shadow, so a colour channel has
        // to be bright as well.
        auto p = pixel(x, y);
        return p[3] > 200 && p[2] > 200;
    }
    // Nothing but the dark shadow, or nothing at all.
    bool isClear(double x, double y) const { return pixel(x, y)[2] < 60; }
};

TEST(OptionsBarDrawings, ArrowsAreTwoChevronsNearTheMiddle)
{
    const double w = 160, h = 80;
    for (int direction : { 1, 0 }) {
        auto arrow = ArrowView::create({ 0, 0, w, h });
        arrow->awakeFromNib();
        arrow->setDirection(direction);
        Canvas canvas { int(w), int(h) };
        canvas.draw(*arrow);
        // Direction 0 is the mirror image of direction 1. The extra 1 is there because pixel
        // columns run from 0 to 159: column 60 becomes 99.
        auto x = [&](double x) { return direction == 1 ? x : w - x - 1; };
        // The first chevron: (3w/8, 9h/32) → (13w/32, 11h/32) → (3w/8, 13h/32); the second w/16 on.
        for (double shift : { 0.0, w / 16 }) {
            // At 160 × 80 the first chevron runs (60, 22.5) → (65, 27.5) → (60, 32.5) and the
            // second lies 10 points further on. Half a pixel is taken off where a point would fall
            // on the far edge of the stroke.
            EXPECT_TRUE(canvas.isStroke(x(3 * w / 8 + shift), 9 * h / 32)) << direction;
            EXPECT_TRUE(canvas.isStroke(x(13 * w / 32 + shift - 0.5), 11 * h / 32)) << direction;
            EXPECT_TRUE(canvas.isStroke(x(3 * w / 8 + shift), 13 * h / 32 - 0.5)) << direction;
            // Halfway along the upper arm, (62.5, 25): the ends are joined by a line.
            EXPECT_TRUE(canvas.isStroke(x(3 * w / 8 + shift + w / 64), 10 * h / 32)) << direction;
        }
        // Between the chevrons, beyond them and far away: no stroke.
        EXPECT_TRUE(canvas.isClear(x(13 * w / 32 + 3), 11 * h / 32)) << direction;
        EXPECT_TRUE(canvas.isClear(x(3 * w / 8 - 4), 11 * h / 32)) << direction;
        EXPECT_TRUE(canvas.isClear(x(w / 2 + 5), 11 * h / 32)) << direction;
        // Alpha itself must be zero here, so not even the shadow reaches this far.
        EXPECT_EQ(canvas.pixel(x(10), 70)[3], 0) << direction;
    }
}

TEST(OptionsBarDrawings, TriangleOutlinePointsUpOrDown)
{
    const double w = 112, h = 48;
    auto triangle = HideTriangleView::create({ 0, 0, w, h });
    triangle->awakeFromNib();
    {
        Canvas canvas { int(w), int(h) };
        canvas.draw(*triangle);
        // At 112 × 48 the apex is at (56, 27) and the base at y = 35 between x = 46 and 66, so
        // direction 1 points up.
        EXPECT_TRUE(canvas.isStroke(w / 2, 9 * h / 16)); // apex
        EXPECT_TRUE(canvas.isStroke(w / 2, 35 * h / 48 - 0.5)); // base
        EXPECT_TRUE(canvas.isStroke(23 * w / 56, 35 * h / 48 - 0.5));
        EXPECT_TRUE(canvas.isStroke(33 * w / 56 - 1, 35 * h / 48 - 0.5));
        EXPECT_TRUE(canvas.isClear(w / 2, 9 * h / 16 - 4)); // above the apex
        EXPECT_TRUE(canvas.isClear(w / 2, 35 * h / 48 + 3)); // below the base
        EXPECT_TRUE(canvas.isClear(23 * w / 56 - 5, 35 * h / 48)); // beyond a corner
        EXPECT_EQ(canvas.pixel(5, 5)[3], 0);
    }
    triangle->changeDirection();
    EXPECT_EQ(triangle->direction(), 0);
    // A new canvas, so that strokes of the first drawing cannot satisfy the checks for the second.
    Canvas canvas { int(w), int(h) };
    canvas.draw(*triangle);
    // The outline is flipped about y = 30: the apex moves from 27 to 33 and the base from 35 to
    // 25, so direction 0 points down.
    EXPECT_TRUE(canvas.isStroke(w / 2, 11 * h / 16 - 0.5)); // apex
    EXPECT_TRUE(canvas.isStroke(w / 2, 25 * h / 48)); // base
    EXPECT_TRUE(canvas.isClear(w / 2, 11 * h / 16 + 3));
    EXPECT_TRUE(canvas.isClear(w / 2, 25 * h / 48 - 4));
    triangle->changeDirection();
    EXPECT_EQ(triangle->direction(), 1);
}

}
