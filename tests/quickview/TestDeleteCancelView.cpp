/*
 * Checks the tab by its drawn alpha values and by its button frames and redraw flag. Both tests
 * start at dock side 1 and switch to 0: the drawing must flip, while only the buttons tagged 10
 * and 11 move.
 */
#include "kit/ui/Button.h"
#include "quickview/DeleteCancelView.h"
#include "support/ViewCanvas.h"

#include <gtest/gtest.h>

using lumivane::DeleteCancelView;

namespace {

// The tab drawn at its size; the alpha of each pixel along its middle line.
std::vector<int> middleLine(DeleteCancelView& tab)
{
    test_support::ViewCanvas canvas(170, 50);
    canvas.draw(tab);
    std::vector<int> alphas;
    for (int x = 0; x < 170; ++x)
        alphas.push_back(canvas.pixel(x, 25)[3]);
    return alphas;
}

TEST(DeleteCancelView, TheShapeHangsFromTheScreenEdgeAndIsMirroredForTheLeftDock)
{
    auto tab = DeleteCancelView::create({ 0, 0, 170, 50 });
    EXPECT_EQ(tab->dockSide(), 1);
    // Thumbnails at the right: the tab at the left edge, open there, its outline at 95 %.
    auto right = middleLine(*tab);
    EXPECT_NEAR(right[1], 0.3 * 255, 3) << "translucent fill, no outline along the screen edge";
    EXPECT_GT(right[161], 200) << "the outline of the curved end";
    EXPECT_EQ(right[165], 0);

    tab->setDockSide(0);
    auto left = middleLine(*tab);
    // Columns run from 0 to 169, so x pairs with 169 - x: the outline seen at 161 must reappear at
    // 8.
    for (int x = 0; x < 170; ++x)
        ASSERT_EQ(left[x], right[169 - x]) << x;
}

TEST(DeleteCancelView, ChangingTheSideReplacesTheButtonsOnly)
{
    auto tab = DeleteCancelView::create({ 0, 0, 170, 50 });
    auto make = [](int tag, kit::Rect frame) {
        auto button = kit::Button::create(frame);
        button->setTag(tag);
        return button;
    };
    tab->addButton(make(10, { 10, 3, 60, 44 }));
    tab->addButton(make(11, { 90, 3, 60, 44 }));
    tab->addButton(make(12, { 0, 0, 5, 5 }));
    // Cleared first, so that the flag found set below can only come from the side change.
    tab->clearNeedsDisplay();
    tab->setDockSide(0);
    // The mirrored x is 170 - x - width: 170 - 10 - 60 = 100 here, 170 - 90 - 60 = 20 for the
    // other.
    EXPECT_EQ(tab->deleteButton()->frame(), (kit::Rect { 100, 3, 60, 44 }));
    EXPECT_EQ(tab->emailButton()->frame(), (kit::Rect { 20, 3, 60, 44 }));
    EXPECT_EQ(tab->subviews()[2]->frame(), (kit::Rect { 0, 0, 5, 5 }));
    EXPECT_TRUE(tab->needsDisplay());
    tab->clearNeedsDisplay();
    tab->setDockSide(0);
    EXPECT_FALSE(tab->needsDisplay()) << "the same side changes nothing";
    tab->setDockSide(1);
    EXPECT_EQ(tab->deleteButton()->frame(), (kit::Rect { 10, 3, 60, 44 }));
    EXPECT_EQ(tab->emailButton()->frame(), (kit::Rect { 90, 3, 60, 44 }));
}

}
