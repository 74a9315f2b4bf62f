/*
 * Checks how a ThumbnailManager lays out, orders, fades and releases the stack of thumbnails on a
 * page. Each test adds pictures with shot(), changes the manager's state, lets the animations end
 * with settle(), and then reads the views in previews(), which run from oldest to newest. At most
 * four stay, and the newest rests at y 360 with the older ones above it. Calls that should close
 * the tab are counted through the fixture's delegate.
 */
#include "QuickViewFixture.h"

using namespace quickview_test;
using kit::Point;

namespace {

class ThumbnailManagerTest : public QuickViewFixture {
protected:
    // center() is the place a view is heading for, while presentationCenter() is where it shows
    // during an animation.
    std::vector<double> ys() const
    {
        std::vector<double> values;
        for (const auto& view : manager->previews())
            values.push_back(view->center().y);
        return values;
    }
    std::vector<int> indexes() const
    {
        std::vector<int> values;
        for (const auto& view : manager->previews())
            values.push_back(view->imageIndex());
        return values;
    }
    // The thumbnails' order among the page's subviews.
    std::vector<int> screenOrder() const
    {
        // Subviews run from back to front, so the last index is the thumbnail on top. The cast
        // skips views that are not thumbnails.
        std::vector<int> values;
        for (const auto& view : page->subviews())
            if (auto* thumbnail = dynamic_cast<lumivane::ThumbnailView*>(view.get()))
                values.push_back(thumbnail->imageIndex());
        return values;
    }
};

TEST_F(ThumbnailManagerTest, StackPositionsFoldedAndFannedOutForOneToFourShots)
{
    struct Case {
        size_t n;
        std::vector<double> folded, fanned;
    };
    // Folded steps are 15, 7 and 5 points for two, three and four shots, which is 15 / (n - 1) in
    // whole numbers. Fanned out, each step is 84.2, so four shots start at 360 - 3 × 84.2 = 107.4.
    const std::vector<Case> cases {
        { 1, { 360 }, { 360 } },
        { 2, { 345, 360 }, { 275.8, 360 } },
        { 3, { 346, 353, 360 }, { 191.6, 275.8, 360 } },
        { 4, { 345, 350, 355, 360 }, { 107.4, 191.6, 275.8, 360 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // The second argument docks the stack at the right edge. Each case has a new manager but
        // the same page.
        manager = lumivane::ThumbnailManager::create(page, 1);
        manager->setEnabled(true);
        for (size_t i = 0; i < c.n; ++i)
            shot(int(i + 1));
        settle();
        auto folded = ys();
        ASSERT_EQ(folded.size(), c.n);
        for (size_t i = 0; i < c.n; ++i) {
            EXPECT_NEAR(folded[i], c.folded[i], 1e-9);
            // A thumbnail is 316 points wide at scale 0.2, so 63.2, and its centre lies half of
            // that, 31.6, from the edge.
            EXPECT_NEAR(manager->previews()[i]->center().x, 320 - 31.6, 1e-9);
            EXPECT_EQ(manager->previews()[i]->isActive(), i == c.n - 1);
            EXPECT_EQ(manager->smallCenterForPreview(manager->previews()[i].get()).y, folded[i]);
        }
        manager->setFanout(true);
        EXPECT_EQ(manager->getFanout(), c.n > 1) << "a stack of one cannot fan out";
        if (c.n > 1) {
            settle();
            auto fanned = ys();
            for (size_t i = 0; i < c.n; ++i)
                EXPECT_NEAR(fanned[i], c.fanned[i], 1e-9);
        }
        // The page would otherwise still hold this case's views when the next manager adds its
        // own.
        for (const auto& view : manager->previews())
            view->removeFromSuperview();
    }
}

TEST_F(ThumbnailManagerTest, AFifthShotPushesOutTheOldestAndItsSelection)
{
    for (int i = 1; i <= 4; ++i)
        shot(i);
    // The oldest is selected because the fifth shot will push it out, and the selection must go
    // with it.
    manager->setSelectedImage(manager->previews().front().get());
    EXPECT_EQ(manager->selectedImageIndex(), 1);
    std::weak_ptr<lumivane::ThumbnailView> oldest = manager->previews().front();
    shot(5);
    settle();
    EXPECT_EQ(indexes(), (std::vector<int> { 2, 3, 4, 5 }));
    EXPECT_EQ(screenOrder(), (std::vector<int> { 2, 3, 4, 5 })) << "in list order, the newest in front";
    EXPECT_TRUE(oldest.expired()) << "nothing keeps a pushed-out thumbnail";
    EXPECT_EQ(manager->getSelectedImage(), nullptr);
    // Index 0 means no selection, which is why the shots are numbered from 1.
    EXPECT_EQ(manager->selectedImageIndex(), 0);
    EXPECT_EQ(ys(), (std::vector<double> { 345, 350, 355, 360 }));
}

TEST_F(ThumbnailManagerTest, FanOutSurvivesRemovalsAndTheNextShotJoinsFannedOut)
{
    shot(1);
    shot(2);
    manager->setFanout(true);
    manager->setSelectedImage(manager->previews().front().get());
    // Image 1 goes and image 2 is left alone, with the fan-out flag still set.
    manager->removeSelectedImage();
    EXPECT_EQ(manager->getSelectedImage(), nullptr);
    EXPECT_TRUE(manager->getFanout());
    manager->setFanout(false);
    EXPECT_TRUE(manager->getFanout()) << "one thumbnail cannot fold";
    manager->removeSelectedImage(); // no selection: only a redraw
    EXPECT_EQ(indexes(), (std::vector<int> { 2 }));
    shot(3);
    settle();
    // Image 2 moves up one fanned step of 84.2 to make room for image 3 at 360.
    EXPECT_EQ(ys(), (std::vector<double> { 360 - 84.2, 360 }));
    EXPECT_TRUE(manager->previews().back()->isActive());
    EXPECT_FALSE(manager->previews().front()->isActive());
}

TEST_F(ThumbnailManagerTest, EnabledHiddenAndDockSideMoveAndFadeTheStackAndCloseTheTab)
{
    shot(1);
    shot(2);
    settle();
    // The expected count goes up by one before each comparison, so a call that closes the tab
    // twice fails as well as one that does not close it.
    int hides = delegate.hides;
    auto alphas = [&] {
        std::vector<double> values;
        for (const auto& view : manager->previews())
            values.push_back(view->alpha());
        return values;
    };
    EXPECT_EQ(alphas(), (std::vector<double> { 1, 1 }));

    manager->setEnabled(false);
    EXPECT_EQ(delegate.hides, ++hides);
    loop->advance(kit::Seconds(0.15));
    // Half way through the fade the view still shows, though its alpha() is already 0.
    EXPECT_GT(manager->previews()[0]->presentationAlpha(), 0.1) << "fades in 0.3 s";
    settle();
    EXPECT_EQ(alphas(), (std::vector<double> { 0, 0 }));
    EXPECT_EQ(ys(), (std::vector<double> { 345, 360 })) << "switched off without moving";
    EXPECT_EQ(window->hitTest({ 288, 360 }, nullptr), page.get()) << "a transparent stack takes no touches";
    manager->setEnabled(true);
    // Not compared here, but the next comparison fails if switching on did not close the tab once.
    ++hides;

    manager->setHidden(true);
    EXPECT_EQ(delegate.hides, ++hides);
    settle();
    EXPECT_EQ(alphas(), (std::vector<double> { 0, 0 }));
    // At 351.6 the view's left edge is exactly on the page's right edge, 320.
    EXPECT_NEAR(manager->previews()[1]->center().x, 320 + 31.6, 1e-9) << "outside the edge";
    manager->setHidden(false);
    ++hides;
    settle();
    EXPECT_EQ(alphas(), (std::vector<double> { 1, 1 }));
    EXPECT_NEAR(manager->previews()[1]->center().x, 320 - 31.6, 1e-9);

    // Side 0 is the left edge, so the places are mirrored: 31.6 when shown and -31.6 when hidden.
    manager->setDockSide(0);
    EXPECT_EQ(delegate.hides, ++hides);
    settle();
    EXPECT_NEAR(manager->previews()[1]->center().x, 31.6, 1e-9);
    manager->setHidden(true);
    settle();
    EXPECT_NEAR(manager->previews()[1]->center().x, -31.6, 1e-9);
}

TEST_F(ThumbnailManagerTest, ANewShotFliesFromTheTopLeftCornerAtFullSizeIntoTheDock)
{
    manager->setEnabled(false);
    auto view = shot(1);
    // (158, 208) is half of 316 × 416, so the full-size view starts with its top left corner at
    // the page's origin.
    EXPECT_EQ(view->presentationCenter(), (Point { 158, 208 }));
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1.0) << "shown at full opacity even with the quick view off";
    settle();
    EXPECT_EQ(view->center(), (Point { 320 - 31.6, 360 }));
    EXPECT_EQ(view->transform(), kit::AffineTransform::makeScale(0.2, 0.2));
    // With the quick view off, the shot still flies to the dock but ends transparent.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(manager->fullCenter(), (Point { 160, 240 }));
}

}

namespace {

TEST_F(ThumbnailManagerTest, AThumbnailThatOutlivesItsManagerIgnoresItsPendingEnlargement)
{
    auto view = shot(1);
    settle();
    down({ 288.4, 360 });
    manager.reset(); // the enlargement is still due in 0.5 s
    // One second goes well past the time the enlargement was due, so a callback that still used
    // the manager would run here.
    loop->advance(kit::Seconds(1));
    EXPECT_EQ(view->transform(), kit::AffineTransform::makeScale(0.2, 0.2));
    // The lift reaches the view after its manager is gone, and must be handled too.
    up({ 288.4, 360 });
}

}
