#include "kit/ui/ActionSheet.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace kit;

namespace {

// Records the clicks; dismisses the sheet on a click, as the application's delegate does.
class Delegate : public ActionSheetDelegate {
public:
    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override
    {
        clicked.push_back(index);
        if (dismissOnClick)
            sheet.dismissWithClickedButtonIndex(index, true);
    }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, int index) override { dismissed.push_back(index); }
    bool dismissOnClick { false };
    std::vector<int> clicked;
    std::vector<int> dismissed;
};

class ActionSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        window = Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        page = View::create({ 0, 0, 320, 480 });
        window->addSubview(page);
    }
    void TearDown() override { loop->advance(Seconds(5)); }

    void tap(Point p)
    {
        ++finger;
        window->sendTouch(finger, TouchPhase::Began, p, loop->now());
        window->sendTouch(finger, TouchPhase::Ended, p, loop->now());
    }
    Point centerInWindow(const View& view) const { return view.convertPointToView(view.bounds().center(), nullptr); }

    // The self-timer's cancel sheet.
    std::shared_ptr<ActionSheet> cancelSheet()
    {
        auto sheet = ActionSheet::create({ 0, 427, 320, 53 });
        sheet->addButtonWithTitle("Cancel Timer");
        sheet->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
        sheet->setDelegate(&delegate);
        return sheet;
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> page;
    Delegate delegate;
    int finger = 0;
};

}

TEST(ActionSheet, TheSheetInitializerOrdersDestructiveOthersThenCancel)
{
    struct Case {
        const char* cancel;
        const char* destructive;
        std::vector<std::string> others;
        std::vector<std::string> titles;
        int cancelIndex, destructiveIndex;
    } cases[] = {
        { "Cancel", "Delete", { "Email", "Save" }, { "Delete", "Email", "Save", "Cancel" }, 3, 0 },
        { "Cancel", "", { "Email" }, { "Email", "Cancel" }, 1, -1 },
        { "", "Delete", {}, { "Delete" }, -1, 0 },
        { "", "", {}, {}, -1, -1 },
    };
    for (auto& c : cases) {
        auto sheet = ActionSheet::create("Title", nullptr, c.cancel, c.destructive, c.others);
        ASSERT_EQ(sheet->numberOfButtons(), int(c.titles.size()));
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            EXPECT_EQ(sheet->buttonTitleAtIndex(i), c.titles[size_t(i)]);
        EXPECT_EQ(sheet->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructiveIndex);
        EXPECT_FALSE(sheet->isAlert());
    }
}

TEST_F(ActionSheetTest, ShowingSlidesTheSheetUpIntoItsSetFrame)
{
    auto sheet = cancelSheet();
    sheet->showInView(page.get());
    EXPECT_TRUE(sheet->isVisible());
    // A sheet does not dim the page (the live picture stays as it is).
    ASSERT_EQ(page->subviews().size(), 1u);
    EXPECT_EQ(page->subviews()[0], sheet);
    // The set frame is kept; the single button fits inside it.
    EXPECT_EQ(sheet->frame(), (Rect { 0, 427, 320, 53 }));
    auto button = sheet->buttonAtIndex(0);
    ASSERT_TRUE(button);
    EXPECT_GE(button->frame().minY(), 0);
    EXPECT_LE(button->frame().maxY(), 53);
    EXPECT_GE(button->frame().height(), 40);

    EXPECT_GE(sheet->presentationCenter().y, 480); // starts below the page
    loop->advance(Seconds(0.15));
    double halfway = sheet->presentationCenter().y;
    EXPECT_LT(halfway, 480);
    EXPECT_GT(halfway, 453.5);
    loop->advance(ActionSheet::SheetAnimationDuration);
    EXPECT_EQ(sheet->presentationCenter().y, 453.5);
}

TEST_F(ActionSheetTest, ASetFrameBelowTheViewMovesUpToItsBottomEdge)
{
    // The camera page below a 53-point bar is 427 points high: a sheet framed for the
    // whole screen would be shown under the window's bottom edge.
    auto shortPage = View::create({ 0, 53, 320, 427 });
    window->addSubview(shortPage);
    auto sheet = cancelSheet();
    sheet->showInView(shortPage.get());
    loop->advance(ActionSheet::SheetAnimationDuration + Seconds(0.1));
    EXPECT_EQ(sheet->frame(), (Rect { 0, 374, 320, 53 }));
    auto button = sheet->buttonAtIndex(0);
    ASSERT_TRUE(button);
    tap(centerInWindow(*button));
    EXPECT_EQ(delegate.clicked, std::vector<int> { 0 });
}

TEST_F(ActionSheetTest, AClickTellsTheDelegateAndTheDelegateDismisses)
{
    auto sheet = cancelSheet();
    sheet->showInView(page.get());
    loop->advance(ActionSheet::SheetAnimationDuration);
    tap(centerInWindow(*sheet->buttonAtIndex(0)));
    EXPECT_EQ(delegate.clicked, (std::vector<int> { 0 }));
    // Not dismissed by itself.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->superview(), page.get());

    sheet->dismissWithClickedButtonIndex(0, true);
    EXPECT_FALSE(sheet->isVisible());
    sheet->dismissWithClickedButtonIndex(0, true); // a second dismissal does nothing
    sheet->clickButtonAtIndex(0); // nor does a click while it leaves
    EXPECT_EQ(delegate.clicked.size(), 1u);
    EXPECT_EQ(sheet->superview(), page.get());
    loop->advance(ActionSheet::SheetAnimationDuration);
    EXPECT_EQ(sheet->superview(), nullptr);
    EXPECT_TRUE(page->subviews().empty());
    EXPECT_EQ(delegate.dismissed, (std::vector<int> { 0 }));
    EXPECT_EQ(sheet->frame(), (Rect { 0, 427, 320, 53 })); // ready to be shown again

    // Shown again at the next countdown, the same way.
    sheet->showInView(page.get());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->frame(), (Rect { 0, 427, 320, 53 }));
}

TEST_F(ActionSheetTest, WithoutADelegateAClickDismissesTheSheet)
{
    auto sheet = ActionSheet::create("", nullptr, "Cancel", "", {});
    sheet->showInView(page.get());
    // Without a set frame: the page's width, at its bottom edge.
    EXPECT_EQ(sheet->frame().width(), 320);
    EXPECT_EQ(sheet->frame().maxY(), 480);
    loop->advance(ActionSheet::SheetAnimationDuration);
    tap(centerInWindow(*sheet->buttonAtIndex(0)));
    EXPECT_FALSE(sheet->isVisible());
    loop->advance(ActionSheet::SheetAnimationDuration);
    EXPECT_EQ(sheet->superview(), nullptr);
}

TEST_F(ActionSheetTest, OnlyADimmingSheetKeepsTouchesFromThePageBeneath)
{
    auto shutter = Button::create({ 0, 100, 320, 200 });
    int presses = 0;
    shutter->addAction([&](Control&) { ++presses; }, ControlEvent::TouchUpInside);
    page->addSubview(shutter);
    struct Case {
        const char* name;
        std::shared_ptr<ActionSheet> sheet;
        bool passesTouches;
    } cases[] = {
        { "sheet", cancelSheet(), true },
        { "dimming sheet", cancelSheet(), false },
        { "alert", ActionSheet::createAlert("About", { "OK" }, 1, &delegate, nullptr), false },
    };
    cases[1].sheet->setDimsBackground(true);
    for (auto& c : cases) {
        presses = 0;
        if (c.sheet->isAlert())
            c.sheet->popupAlertAnimated(true, page.get());
        else
            c.sheet->showInView(page.get());
        loop->advance(ActionSheet::SheetAnimationDuration);
        EXPECT_EQ(page->subviews().size(), c.passesTouches ? 2u : 3u) << c.name;
        tap({ 160, 110 });
        EXPECT_EQ(presses, c.passesTouches ? 1 : 0) << c.name;
        c.sheet->dismissWithClickedButtonIndex(0, false);
        EXPECT_EQ(page->subviews().size(), 1u) << c.name; // the dimming view went too
        tap({ 160, 110 });
        EXPECT_EQ(presses, c.passesTouches ? 2 : 1) << c.name;
    }
}

TEST_F(ActionSheetTest, ShowingASheetThatIsBeingDismissedBringsItBack)
{
    auto sheet = cancelSheet();
    sheet->showInView(page.get());
    loop->advance(ActionSheet::SheetAnimationDuration);
    sheet->dismissWithClickedButtonIndex(0, true);
    loop->advance(Seconds(0.1));
    sheet->showInView(page.get());
    loop->advance(ActionSheet::SheetAnimationDuration * 2);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->superview(), page.get());
    EXPECT_EQ(page->subviews().size(), 1u);
    EXPECT_EQ(sheet->presentationCenter().y, 453.5);
    EXPECT_TRUE(delegate.dismissed.empty());
}

TEST_F(ActionSheetTest, AnAlertPopsUpInTheMiddleOfTheKeyWindow)
{
    Object context;
    auto alert = ActionSheet::createAlert("Confirm", { "CONFIRM", "CANCEL" }, 1, &delegate, &context);
    alert->setBodyText("A double press of the home button starts the application.");
    EXPECT_TRUE(alert->isAlert());
    EXPECT_EQ(alert->defaultButtonIndex(), 1);
    EXPECT_EQ(alert->context(), &context);
    alert->popupAlertAnimated(true);
    EXPECT_EQ(alert->superview(), window.get());
    EXPECT_NEAR(alert->center().x, 160, 0.5);
    EXPECT_NEAR(alert->center().y, 240, 0.5);
    EXPECT_LT(alert->presentationAlpha(), 0.1);
    loop->advance(ActionSheet::AlertAnimationDuration);
    EXPECT_EQ(alert->presentationAlpha(), 1);

    // Two buttons side by side, in order.
    auto confirm = alert->buttonAtIndex(0), cancel = alert->buttonAtIndex(1);
    EXPECT_EQ(confirm->frame().y(), cancel->frame().y());
    EXPECT_LT(confirm->frame().maxX(), cancel->frame().minX());
    EXPECT_LE(cancel->frame().maxY(), alert->bounds().height());

    delegate.dismissOnClick = true;
    tap(centerInWindow(*cancel));
    EXPECT_EQ(delegate.clicked, (std::vector<int> { 1 }));
    loop->advance(ActionSheet::AlertAnimationDuration);
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_EQ(delegate.dismissed, (std::vector<int> { 1 }));

    nlohmann::json json;
    alert->dumpProperties(json);
    EXPECT_EQ(json["class"], "UIActionSheet");
    EXPECT_EQ(json["title"], "Confirm");
    EXPECT_EQ(json["bodyText"], "A double press of the home button starts the application.");
    EXPECT_EQ(json["buttons"], (nlohmann::json { "CONFIRM", "CANCEL" }));
}

TEST(ActionSheet, ADefaultButtonIndexOutOfRangeMeansNone)
{
    // The about alert: one button "OK" with default index 1.
    auto about = ActionSheet::createAlert("About", { "OK" }, 1, nullptr, nullptr);
    EXPECT_EQ(about->defaultButtonIndex(), -1);
    EXPECT_EQ(about->numberOfButtons(), 1);
}
