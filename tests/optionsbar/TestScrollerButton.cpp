/*
 * Drives a multi-state button through creation, taps, long presses and tips, and checks what it
 * sends to its target. Touches go through a window at the manual clock's time, so the limits can
 * be tested a fraction of a millisecond to either side. Three times matter: a release before 0.3 s
 * is a tap, a tip comes 0.45 s after touch-down, and it is hidden 0.55 s after release. The fake
 * target keeps the actions, the tips shown and the number of hides, and is shared by all buttons
 * of a test, so looped cases reset what they count.
 */
#include "optionsbar/ScrollerButton.h"

#include "OptionsBarTestSupport.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kit;
using lumivane::ScrollerButton;
using optionsbartest::FakeTarget;

namespace {

class ScrollerButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        window = Window::create({ 0, 0, 320, 480 });
        target = std::make_shared<FakeTarget>();
    }
    void TearDown() override { loop->advance(Seconds(5)); }

    // Makes a button with tips "S0", "S1" and so on, and puts it in the window so that it can be
    // touched. Creation already sends one action to the target, which tests counting actions must
    // allow for.
    std::shared_ptr<ScrollerButton> make(
        int states, int saved, Point origin = { 0, 0 }, std::string selector = "setOption:")
    {
        std::vector<std::shared_ptr<ImageView>> images;
        std::vector<std::string> tips;
        for (int i = 0; i < states; ++i) {
            // The image views start with an empty frame; the button gives them their size.
            images.push_back(ImageView::create(Rect {}));
            tips.push_back("S" + std::to_string(i));
        }
        auto button = ScrollerButton::create({ origin.x, origin.y, 70, 40 }, std::move(images), std::move(tips), "T",
            target.get(), std::move(selector), saved);
        window->addSubview(button);
        return button;
    }
    void down(Point p) { window->sendTouch(1, TouchPhase::Began, p, loop->now()); }
    void up(Point p) { window->sendTouch(1, TouchPhase::Ended, p, loop->now()); }
    // Holds for the given time by advancing the loop between the two touches, so a tip that falls
    // due during the hold is shown before the release.
    void press(Point p, double seconds)
    {
        down(p);
        loop->advance(Seconds(seconds));
        up(p);
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<FakeTarget> target;
};

TEST_F(ScrollerButtonTest, SavedStateOutOfRangeOrNegativeStartsAtZeroAndTheActionReportsIt)
{
    struct Case {
        int saved;
        int expected;
    };
    // With three states the valid range is 0 to 2, so 3 is the first value too high. The last case
    // is the smallest int, written as a subtraction because 2147483648 does not fit in an int.
    for (Case c : { Case { 2, 2 }, Case { 3, 0 }, Case { 7, 0 }, Case { -1, 0 }, Case { -2147483647 - 1, 0 } }) {
        target->actions.clear();
        auto button = make(3, c.saved);
        EXPECT_EQ(button->getCurrentState(), c.expected) << c.saved;
        // Sent once, synchronously, with the state already in place.
        ASSERT_EQ(target->actions.size(), 1u) << c.saved;
        EXPECT_EQ(target->actions[0].second, c.expected) << c.saved;
        loop->advance(Seconds(0.3));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(button->images()[size_t(i)]->alpha(), i == c.expected ? 1.0 : 0.0) << c.saved;
        // The next button is made at the same origin, so this one is taken out first.
        button->removeFromSuperview();
    }
}

TEST_F(ScrollerButtonTest, ImagesFillTheButtonInsetAndCrossFade)
{
    auto button = make(3, 0);
    // 70 - 2 × 10.5 = 49 wide and 40 - 2 × 6 = 28 high.
    EXPECT_EQ(button->images()[1]->frame(), (Rect { 10.5, 6, 49, 28 }));
    // Lets the fade from creation end, so that only the one from setState is measured.
    loop->advance(Seconds(1));
    button->setState(1);
    EXPECT_EQ(target->actions.back(), (std::pair<std::string, int>("setOption:", 1)));
    // Partway through, both images show in part; at 0.35 s in all, the change is complete.
    loop->advance(Seconds(0.15));
    EXPECT_GT(button->images()[0]->presentationAlpha(), 0.05);
    EXPECT_LT(button->images()[0]->presentationAlpha(), 0.95);
    EXPECT_GT(button->images()[1]->presentationAlpha(), 0.05);
    loop->advance(Seconds(0.2));
    EXPECT_EQ(button->images()[0]->presentationAlpha(), 0.0);
    EXPECT_EQ(button->images()[1]->presentationAlpha(), 1.0);
}

TEST_F(ScrollerButtonTest, ATapIsAReleaseBeforeThreeTenthsOfASecond)
{
    struct Case {
        double held;
        int state; // after the release
        int tips; // tips shown by 2 s later
    };
    // Released at 0.3 s or later changes nothing; the tip still comes at 0.45 s.
    for (Case c :
        { Case { 0.05, 1, 0 }, Case { 0.299, 1, 0 }, Case { 0.3, 0, 1 }, Case { 0.4, 0, 1 }, Case { 1.0, 0, 1 } }) {
        target->shown.clear();
        target->hides = 0;
        auto button = make(2, 0);
        press({ 35, 20 }, c.held);
        EXPECT_EQ(button->getCurrentState(), c.state) << c.held;
        loop->advance(Seconds(2));
        EXPECT_EQ(int(target->shown.size()), c.tips) << c.held;
        EXPECT_EQ(target->hides, 1) << c.held;
        button->removeFromSuperview();
    }
}

// The release at 0.35 s is too late for a tap and too early for the tip, so the state stays 1 and
// the tip is still pending.
TEST_F(ScrollerButtonTest, AReleaseBetweenTapAndTipShowsTheTipAtItsTimeAndHidesIt055SAfterRelease)
{
    auto button = make(2, 1);
    press({ 35, 20 }, 0.35);
    EXPECT_EQ(button->getCurrentState(), 1);
    loop->advance(Seconds(0.0999));
    EXPECT_TRUE(target->shown.empty());
    loop->advance(Seconds(0.0002)); // 0.45 s after touch-down
    ASSERT_EQ(target->shown.size(), 1u);
    EXPECT_TRUE(target->showing);
    // 0.0999 + 0.0002 + 0.4497 = 0.5498 s since the release, just short of the hide.
    loop->advance(Seconds(0.55 - 0.1002 - 0.0001));
    EXPECT_EQ(target->hides, 0);
    loop->advance(Seconds(0.0002)); // 0.55 s after release
    EXPECT_EQ(target->hides, 1);
}

TEST_F(ScrollerButtonTest, WithATipShowingAnotherButtonTakesItAtTouchDownAndATapHighlightsItsNewState)
{
    auto a = make(2, 0, { 0, 0 }, "setOption:");
    auto b = make(3, 0, { 100, 0 }, "setOther:");
    press({ 35, 20 }, 0.6); // A's tip shows at 0.45 s
    ASSERT_EQ(target->shown.size(), 1u);
    loop->advance(Seconds(0.3)); // A's hide still pending
    down({ 135, 20 });
    // At once: B's tip, and A's pending hide is gone.
    ASSERT_EQ(target->shown.size(), 2u);
    EXPECT_NE(target->shown[1].find(R"(<font color="00AEEF">S0</font>)"), std::string::npos);
    loop->advance(Seconds(0.1));
    up({ 135, 20 });
    EXPECT_EQ(b->getCurrentState(), 1);
    ASSERT_EQ(target->shown.size(), 3u);
    EXPECT_NE(target->shown[2].find(R"(<font color="00AEEF">S1</font>)"), std::string::npos);
    EXPECT_EQ(target->hides, 0);
    // Now at 1.54 s, past the time of A's hide; a count of 0 shows that it was cancelled and not
    // just late.
    loop->advance(Seconds(0.54));
    EXPECT_EQ(target->hides, 0);
    loop->advance(Seconds(0.02));
    EXPECT_EQ(target->hides, 1);
    loop->advance(Seconds(2));
    EXPECT_EQ(target->hides, 1);
    // B's touch at 0.9 s would have brought a delayed tip at 1.35 s; the count staying at 3 shows
    // that none followed.
    EXPECT_EQ(target->shown.size(), 3u);
}

TEST_F(ScrollerButtonTest, TapWrapsRoundAndASingleStateIsAppliedAgain)
{
    auto three = make(3, 2);
    press({ 35, 20 }, 0.1);
    EXPECT_EQ(three->getCurrentState(), 0);
    EXPECT_EQ(target->actions.back().second, 0);
    three->removeFromSuperview();

    target->actions.clear();
    auto single = make(1, 0);
    loop->advance(Seconds(1));
    press({ 35, 20 }, 0.1);
    // One action from creation and one from the tap: with a single state the next state is again
    // 0, and it is still sent.
    ASSERT_EQ(target->actions.size(), 2u);
    EXPECT_EQ(target->actions[1].second, 0);
    // No cross-fade: the one image stays fully shown.
    loop->advance(Seconds(0.1));
    EXPECT_EQ(single->images()[0]->presentationAlpha(), 1.0);
}

TEST_F(ScrollerButtonTest, TipTextIsBuiltByteForByte)
{
    std::vector<std::shared_ptr<ImageView>> images { ImageView::create(Rect {}), ImageView::create(Rect {}),
        ImageView::create(Rect {}) };
    // A state name with a percent sign and a "%@" of its own is inserted as it stands.
    auto button = ScrollerButton::create({ 0, 0, 70, 40 }, std::move(images), { "Large", "Medium %@ 50%", "Small" },
        "Image Size", target.get(), "setOption:", 1);
    button->updateLabel();
    // Only the current state's name is wrapped in the highlight colour. State 1 is the middle one,
    // so the text has a separator on both sides of it.
    const std::string expected
        = R"(<font face="Helvetica" color="#C0C0C0"><center><h3><font color="FFFFFF">Image Size</font></h3>)"
          R"(<strong>Large &#x22C5; <font color="00AEEF">Medium %@ 50%</font> &#x22C5; Small</strong></center></font>)";
    EXPECT_EQ(button->lastLabel(), expected);
    ASSERT_EQ(target->shown.size(), 1u);
    EXPECT_EQ(target->shown[0], expected);
}

}
