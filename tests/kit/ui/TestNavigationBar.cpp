#include "kit/ui/NavigationBar.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace kit;

namespace {

class Target : public Object {
public:
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = [] {
            auto builder = ObjectClass::define<Target>("Target");
            for (const char* name : { "gotoInfoPage:", "gotoAlbumPage:", "gotoCameraPage:", "gotoWebsite:" })
                builder.selector(name, [name](Target& t, Object* sender) {
                    t.calls.emplace_back(name);
                    t.senders.push_back(sender);
                });
            return ObjectClass(builder);
        }();
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
    std::vector<std::string> calls;
    std::vector<Object*> senders;
};

class NavigationBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        window = Window::create({ 0, 0, 320, 480 });
        bar = NavigationBar::create({ 0, 0, 320, 44 });
        window->addSubview(bar);
        info = BarButtonItem::create("Info", BarButtonItemStyle::Bordered, &target, "gotoInfoPage:");
        album = BarButtonItem::create("Album", BarButtonItemStyle::Bordered, &target, "gotoAlbumPage:");
        root = NavigationItem::create("Camera");
        root->setLeftBarButtonItem(info);
        root->setRightBarButtonItem(album);
        bar->setItems({ root });
    }
    void TearDown() override { loop->advance(Seconds(5)); }

    std::shared_ptr<NavigationItem> infoPageItem()
    {
        camera = BarButtonItem::create("Camera", BarButtonItemStyle::Bordered, &target, "gotoCameraPage:");
        website = BarButtonItem::create("Website", BarButtonItemStyle::Bordered, &target, "gotoWebsite:");
        auto item = NavigationItem::create("");
        item->setBackBarButtonItem(camera);
        item->setLeftBarButtonItem(camera);
        item->setRightBarButtonItem(website);
        return item;
    }

    void tap(Point p)
    {
        ++finger;
        window->sendTouch(finger, TouchPhase::Began, p, loop->now());
        window->sendTouch(finger, TouchPhase::Ended, p, loop->now());
    }

    std::vector<View*> barSubviews() const
    {
        std::vector<View*> views;
        for (auto& view : bar->subviews())
            views.push_back(view.get());
        return views;
    }

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationBar> bar;
    std::shared_ptr<BarButtonItem> info, album, camera, website;
    std::shared_ptr<NavigationItem> root;
    Target target;
    int finger = 0;
};

}

TEST_F(NavigationBarTest, ButtonsSitAtTheEdgesAndFollowAResizedBar)
{
    // The application makes the bar 53 points high after its items were set.
    bar->setFrame({ 0, 0, 320, 53 });
    bar->hitTest({ 1, 1 }, nullptr); // anything that looks at the bar lays it out again
    auto left = info->view();
    auto right = album->view();
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->frame().x(), NavigationBar::EdgeMargin);
    EXPECT_EQ(right->frame().maxX(), 320 - NavigationBar::EdgeMargin);
    EXPECT_EQ(left->center().y, 26.5);
    EXPECT_EQ(right->center().y, 26.5);
    EXPECT_NEAR(bar->titleView()->center().x, 160, 0.5);
    EXPECT_EQ(left->currentTitle(), "Info");

    nlohmann::json tree = bar->dumpTree();
    EXPECT_EQ(tree["class"], "UINavigationBar");
    EXPECT_EQ(tree["items"], (nlohmann::json { "Camera" }));
}

TEST_F(NavigationBarTest, TappingABarButtonSendsItsActionWithTheItemAsSender)
{
    tap(info->view()->center());
    // Beside the button, below its frame but within the bar, still counts.
    Rect albumFrame = album->view()->frame();
    tap({ albumFrame.midX(), 42 });
    EXPECT_EQ(target.calls, (std::vector<std::string> { "gotoInfoPage:", "gotoAlbumPage:" }));
    EXPECT_EQ(target.senders[0], info.get());
    EXPECT_EQ(target.senders[1], album.get());

    album->setEnabled(false);
    tap(album->view()->center());
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST_F(NavigationBarTest, RetitlingAnItemUpdatesItsButtonAndTheLayout)
{
    double before = album->view()->frame().width();
    album->setTitle("Photo Album");
    EXPECT_EQ(album->view()->currentTitle(), "Photo Album");
    EXPECT_GT(album->view()->frame().width(), before);
    EXPECT_EQ(album->view()->frame().maxX(), 320 - NavigationBar::EdgeMargin);

    root->setTitle("Lumivane");
    EXPECT_EQ(bar->titleView()->text(), "Lumivane");
}

TEST_F(NavigationBarTest, AnAnimatedPushSlidesTheItemsInAndRemovesTheOldOnesAfterwards)
{
    auto item = infoPageItem();
    auto oldTitle = bar->titleView();
    bar->pushNavigationItem(item, true);
    // The stack changes at once.
    EXPECT_EQ(bar->topItem(), item);
    EXPECT_EQ(bar->backItem(), root);
    EXPECT_EQ(bar->items().size(), 2u);
    EXPECT_EQ(item->navigationBar(), bar.get());
    EXPECT_TRUE(bar->isTransitioning());

    loop->advance(Seconds(0.15));
    auto views = barSubviews();
    EXPECT_NE(std::find(views.begin(), views.end(), info->view().get()), views.end());
    double oldAlpha = info->view()->presentationAlpha();
    double newAlpha = camera->view()->presentationAlpha();
    EXPECT_GT(oldAlpha, 0.05);
    EXPECT_LT(oldAlpha, 0.95);
    EXPECT_GT(newAlpha, 0.05);
    EXPECT_LT(newAlpha, 0.95);
    EXPECT_LT(oldTitle->presentationCenter().x, 160); // leaving to the left

    // A tap where both right buttons overlap reaches the new item only.
    tap(website->view()->center());
    EXPECT_EQ(target.calls, (std::vector<std::string> { "gotoWebsite:" }));

    loop->advance(NavigationBar::TransitionDuration);
    EXPECT_FALSE(bar->isTransitioning());
    EXPECT_EQ(barSubviews().size(), 3u);
    EXPECT_FALSE(info->view());
    EXPECT_FALSE(oldTitle->superview());
    EXPECT_EQ(camera->view()->presentationAlpha(), 1);
}

TEST_F(NavigationBarTest, PopReturnsTheTopItemButNeverTheRoot)
{
    auto item = infoPageItem();
    bar->pushNavigationItem(item, false);
    EXPECT_EQ(bar->popNavigationItemAnimated(true), item);
    EXPECT_EQ(item->navigationBar(), nullptr);
    EXPECT_EQ(bar->topItem(), root);
    EXPECT_EQ(bar->popNavigationItemAnimated(true), nullptr);
    EXPECT_EQ(bar->items().size(), 1u);
    loop->advance(NavigationBar::TransitionDuration);
    EXPECT_TRUE(info->view());
    EXPECT_EQ(barSubviews().size(), 3u);
    EXPECT_EQ(bar->titleView()->text(), "Camera");
}

TEST_F(NavigationBarTest, APushDuringATransitionCompletesTheRunningOneAtOnce)
{
    auto first = infoPageItem();
    bar->pushNavigationItem(first, true);
    loop->advance(Seconds(0.1));
    auto second = NavigationItem::create("Second");
    bar->pushNavigationItem(second, true);
    // The root's views are gone; the first item's are on their way out.
    EXPECT_FALSE(info->view());
    EXPECT_TRUE(camera->view());
    EXPECT_EQ(bar->items().size(), 3u);
    loop->advance(Seconds(0.2)); // when the first push would have finished
    EXPECT_TRUE(bar->isTransitioning());
    loop->advance(Seconds(0.1));
    EXPECT_FALSE(bar->isTransitioning());
    EXPECT_FALSE(camera->view());
    EXPECT_EQ(barSubviews(), (std::vector<View*> { bar->titleView().get() }));
    EXPECT_EQ(bar->titleView()->text(), "Second");
}
