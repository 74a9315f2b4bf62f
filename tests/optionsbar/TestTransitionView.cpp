#include "optionsbar/TransitionView.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit;
using lumivane::TransitionView;

namespace {

class Recorder : public lumivane::TransitionViewDelegate {
public:
    void transitionViewDidStart(TransitionView&) override { events.push_back("start"); }
    void transitionViewDidFinish(TransitionView&) override { events.push_back("finish"); }
    void transitionViewDidCancel(TransitionView&) override { events.push_back("cancel"); }
    std::vector<std::string> events;
};

// Answers only the finish notice, as the options bar does.
class FinishOnly : public lumivane::TransitionViewDelegate {
public:
    void transitionViewDidFinish(TransitionView&) override { ++finished; }
    int finished { 0 };
};

class TransitionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        container = TransitionView::create({ 0, 53, 320, 427 });
        container->setDelegate(&recorder);
        a = View::create({ 0, 0, 320, 427 });
        b = View::create({ 0, 0, 320, 427 });
    }
    void TearDown() override
    {
        container.reset();
        loop->advance(Seconds(10));
    }

    bool replace(View* from, std::shared_ptr<View> to, TransitionType type = TransitionType::MoveIn,
        TransitionSubtype direction = TransitionSubtype::FromRight, double duration = 0.2)
    {
        return container->replaceSubview(from, std::move(to), type, direction, Seconds(duration));
    }
    std::shared_ptr<Transition> animation() const
    {
        return container->layer().animationForKey(std::string(TransitionView::animationKey));
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<TransitionView> container;
    std::shared_ptr<View> a, b;
    Recorder recorder;
};

TEST_F(TransitionViewTest, SwapIsImmediateAndTransitioningLastsFromTheAnimationsStartToItsEnd)
{
    ASSERT_TRUE(replace(nullptr, a, TransitionType::Fade, TransitionSubtype::None, 0));
    loop->advance(Seconds(0.01));
    ASSERT_TRUE(replace(a.get(), b));
    // Accepted but not started: already swapped, not yet transitioning.
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews()[0], b);
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_FALSE(container->isTransitioning());
    EXPECT_TRUE(container->isUserInteractionEnabled());

    auto running = animation();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->type(), TransitionType::MoveIn);
    EXPECT_EQ(running->subtype(), TransitionSubtype::FromRight);
    EXPECT_EQ(running->duration(), Seconds(0.2));
    EXPECT_EQ(running->timingFunction(), AnimationCurve::EaseInOut);

    loop->runDue();
    EXPECT_TRUE(container->isTransitioning());
    EXPECT_FALSE(container->isUserInteractionEnabled());

    // A request while it runs is refused and changes nothing.
    EXPECT_FALSE(replace(b.get(), a, TransitionType::MoveIn, TransitionSubtype::FromLeft));
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews()[0], b);
    EXPECT_EQ(animation(), running);

    loop->advance(Seconds(0.25));
    EXPECT_FALSE(container->isTransitioning());
    EXPECT_TRUE(container->isUserInteractionEnabled());
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "start", "finish", "start", "finish" }));
    EXPECT_TRUE(replace(b.get(), a, TransitionType::MoveIn, TransitionSubtype::FromLeft));
}

TEST_F(TransitionViewTest, TwoRequestsBeforeTheFirstStartsAreBothMadeAndTheFirstIsCancelled)
{
    ASSERT_TRUE(replace(nullptr, a));
    ASSERT_TRUE(replace(a.get(), b));
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews()[0], b);
    loop->advance(Seconds(1));
    // The first never started: it is cancelled before the second starts.
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "cancel", "start", "finish" }));
    EXPECT_FALSE(container->isTransitioning());
    EXPECT_TRUE(container->isUserInteractionEnabled());
}

TEST_F(TransitionViewTest, TheNewViewTakesThePlaceOfTheRemovedOneOrGoesBehindEverything)
{
    auto back = View::create();
    auto front = View::create();
    container->addSubview(back);
    container->addSubview(a);
    container->addSubview(front);

    struct Case {
        const char* what;
        View* remove;
        size_t expectedIndex;
    };
    auto foreign = View::create();
    auto elsewhere = View::create();
    elsewhere->addSubview(foreign);
    for (const Case& c : { Case { "a subview", a.get(), 1 }, Case { "nothing", nullptr, 0 },
             Case { "a foreign view", foreign.get(), 0 } }) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(replace(c.remove, b));
        EXPECT_EQ(container->indexOfSubview(b.get()), c.expectedIndex);
        EXPECT_EQ(foreign->superview(), elsewhere.get());
        loop->advance(Seconds(1));
        b->removeFromSuperview();
        if (!a->superview())
            container->insertSubview(a, 1);
    }
    EXPECT_EQ(container->subviews().size(), 3u);
}

TEST_F(TransitionViewTest, ANewViewWithASuperviewStaysWhereItIsAndOnlyTheAnimationRuns)
{
    auto holder = View::create();
    holder->addSubview(b);
    container->addSubview(a);
    ASSERT_TRUE(replace(a.get(), b));
    EXPECT_EQ(b->superview(), holder.get());
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_TRUE(animation());

    // A nil view to show only removes.
    container->addSubview(a);
    loop->advance(Seconds(1));
    ASSERT_TRUE(replace(a.get(), nullptr));
    EXPECT_TRUE(container->subviews().empty());
}

TEST_F(TransitionViewTest, AFadeIgnoresTheDirection)
{
    ASSERT_TRUE(replace(nullptr, a, TransitionType::Fade, TransitionSubtype::FromLeft, 0.2));
    EXPECT_EQ(animation()->type(), TransitionType::Fade);
    EXPECT_EQ(animation()->subtype(), TransitionSubtype::None);
    loop->advance(Seconds(1));
    ASSERT_TRUE(replace(a.get(), b, TransitionType::Push, TransitionSubtype::FromLeft, 0.2));
    EXPECT_EQ(animation()->subtype(), TransitionSubtype::FromLeft);
}

TEST_F(TransitionViewTest, InteractionThatWasOffStaysOff)
{
    container->setUserInteractionEnabled(false);
    ASSERT_TRUE(replace(nullptr, a));
    loop->runDue();
    EXPECT_TRUE(container->isTransitioning());
    loop->advance(Seconds(1));
    EXPECT_FALSE(container->isTransitioning());
    EXPECT_FALSE(container->isUserInteractionEnabled());
}

TEST_F(TransitionViewTest, ADelegateHearsOnlyTheNoticesItAnswersAndNoDelegateIsFine)
{
    FinishOnly finishOnly;
    container->setDelegate(&finishOnly);
    ASSERT_TRUE(replace(nullptr, a));
    loop->advance(Seconds(1));
    EXPECT_EQ(finishOnly.finished, 1);

    container->setDelegate(nullptr);
    ASSERT_TRUE(replace(a.get(), b));
    loop->advance(Seconds(1));
    EXPECT_FALSE(container->isTransitioning());
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(TransitionViewTest, AZeroDurationSwapStillStartsAndFinishes)
{
    ASSERT_TRUE(replace(nullptr, a, TransitionType::Fade, TransitionSubtype::None, 0));
    loop->advance(Seconds(0.001));
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "start", "finish" }));
    EXPECT_FALSE(container->isTransitioning());
}

}

TEST_F(TransitionViewTest, ComposedStraightIntoTheWindowItStillShowsTheOldViewGoing)
{
    auto window = Window::create({ 0, 0, 320, 480 });
    window->addSubview(container);
    a->setBackgroundColor(Color::redColor());
    b->setBackgroundColor(Color::blueColor());
    replace(nullptr, a, TransitionType::Fade, TransitionSubtype::None, 0);
    loop->advance(Seconds(0.1));
    Compositor compositor;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 480);
    compositor.renderInto(target, *window, 1);
    ASSERT_FALSE(container->compositorCache_ && container->compositorCache_->containerPicture)
        << "no picture kept while none is needed";

    ASSERT_TRUE(replace(a.get(), b, TransitionType::Push, TransitionSubtype::FromRight, 1));
    loop->runDue();
    loop->advance(Seconds(0.5));
    compositor.renderInto(target, *window, 1);
    auto pixel = [&](int x, int y) {
        cairo_surface_flush(target);
        auto* row = cairo_image_surface_get_data(target) + size_t(y) * cairo_image_surface_get_stride(target);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
    };
    EXPECT_EQ(pixel(80, 240), 0xff0000u) << "the old view, halfway out";
    EXPECT_EQ(pixel(240, 240), 0x0000ffu) << "the new one, halfway in";
    loop->advance(Seconds(0.6));
    compositor.renderInto(target, *window, 1);
    EXPECT_EQ(pixel(80, 240), 0x0000ffu);
    cairo_surface_destroy(target);
    container->removeFromSuperview();
}
