#include "kit/nib/NibLoader.h"

#include "kit/ui/Button.h"
#include "kit/ui/HtmlView.h"
#include "kit/ui/ImageCache.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/PageControl.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kit;

namespace {

const std::string nibData = std::string(LUMIVANE_TEST_DATA) + "/nib";

class Owner final : public Object {
public:
    std::string_view className() const override { return "Owner"; }
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = ObjectClass::define<Owner>("Owner")
                                             .selector("pressed:",
                                                 [](Owner& o, Object* sender) { o.senders.push_back(sender); })
                                             .outlet("item", &Owner::item);
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    Object* item { nullptr };
    std::vector<Object*> senders;
};

// Images come from the main bundle: point it at the fixtures for the test.
class NibKitClassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Bundle::mainBundle().setResourceDirectory(nibData);
        clearImageCache();
    }
    void TearDown() override
    {
        Bundle::mainBundle().setResourceDirectory({});
        clearImageCache();
    }

    Owner owner;
};

}

TEST_F(NibKitClassesTest, InterfaceFilesSetTheKitsProperties)
{
    auto nib = NibLoader::loadFile(nibData + "/KitClasses.json", &owner);
    ASSERT_TRUE(nib.ok()) << nib.error();

    auto view = nib->objectAs<View>("view");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->alpha(), 0.75);
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(view->isOpaque());
    EXPECT_EQ(view->backgroundColor(), Color::fromRGBA(1, 0, 0, 0.5));
    EXPECT_EQ(view->tag(), -3);
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_TRUE(view->isMultipleTouchEnabled());
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_EQ(view->transform(), (AffineTransform { 0, 1, -1, 0, 0, 0 }));
    // The frame was set before the quarter turn: the bounds keep its size.
    EXPECT_EQ(view->bounds().size, (Size { 30, 40 }));

    auto button = nib->objectAs<Button>("button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(ControlState::Normal), "Help");
    EXPECT_EQ(button->titleForState(ControlState::Highlighted), "Help!");
    EXPECT_EQ(button->titleColorForState(ControlState::Normal), Color::whiteColor());
    EXPECT_EQ(button->titleColorForState(ControlState::Disabled), Color::fromWhite(0.5, 1));
    EXPECT_EQ(button->titleShadowColorForState(ControlState::Normal), Color::blackColor());
    EXPECT_EQ(button->titleShadowOffset(), (Size { 0, -1 }));
    EXPECT_EQ(button->font(), Font::boldSystemFont(13));
    ASSERT_TRUE(button->imageForState(ControlState::Normal));
    EXPECT_EQ(button->imageForState(ControlState::Normal)->resourceName(), "nib_dot");
    ASSERT_TRUE(button->backgroundImageForState(ControlState::Highlighted));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->isSelected());

    auto label = nib->objectAs<Label>("label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "3");
    EXPECT_EQ(label->textColor(), Color::yellowColor());
    EXPECT_EQ(label->font(), Font::systemFont(48));
    EXPECT_EQ(label->textAlignment(), TextAlignment::Right);
    EXPECT_EQ(label->shadowColor(), Color::darkGrayColor());
    EXPECT_EQ(label->shadowOffset(), (Size { 1, 1 }));
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_EQ(label->minimumFontSize(), 9);
    EXPECT_EQ(label->highlightedTextColor(), Color::redColor());

    auto image = nib->objectAs<ImageView>("image");
    ASSERT_TRUE(image && image->image());
    EXPECT_EQ(image->image()->width(), 4);
    EXPECT_EQ(image->contentMode(), ContentMode::ScaleAspectFit);
    // A missing image resource leaves the view empty; the file still loads.
    EXPECT_FALSE(nib->objectAs<ImageView>("missingImage")->image());

    auto dots = nib->objectAs<PageControl>("dots");
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->numberOfPages(), 3);
    EXPECT_EQ(dots->currentPage(), 2);
    EXPECT_TRUE(dots->hidesForSinglePage());

    auto text = nib->objectAs<TextView>("text");
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->isEditable());
    EXPECT_EQ(text->textColor(), Color::whiteColor());
    EXPECT_EQ(text->font(), (Font { "DejaVu Sans", 12, false }));
    EXPECT_EQ(text->html(), "<b>tip</b>");
    EXPECT_FALSE(nib->objectAs<WebView>("web")->isScrollEnabled());

    auto bar = nib->objectAs<NavigationBar>("navbar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->barStyle(), BarStyle::Black);
    ASSERT_EQ(bar->items().size(), 1u);
    auto item = bar->items()[0];
    EXPECT_EQ(item, nib->object("cameraItem"));
    auto info = nib->objectAs<BarButtonItem>("infoButton");
    auto album = nib->objectAs<BarButtonItem>("albumButton");
    ASSERT_TRUE(info && album);
    EXPECT_EQ(item->leftBarButtonItem(), info);
    EXPECT_EQ(item->rightBarButtonItem(), album);
    EXPECT_EQ(info->title(), "Info");
    EXPECT_EQ(info->style(), BarButtonItemStyle::Bordered);
    EXPECT_EQ(info->tag(), 4);
    EXPECT_EQ(album->style(), BarButtonItemStyle::Done);
    EXPECT_EQ(album->width(), 70);
    EXPECT_FALSE(album->isEnabled());

    // Bar button items send their action and keep their outlet name, as controls do.
    EXPECT_EQ(owner.item, info.get());
    EXPECT_EQ(info->outletName(), "item");
    info->sendAction();
    dots->sendActionsForControlEvents(ControlEvent::ValueChanged);
    EXPECT_EQ(owner.senders, (std::vector<Object*> { info.get(), dots.get() }));
}

TEST_F(NibKitClassesTest, ValuesThatDoNotFitAreErrors)
{
    struct Case {
        const char* object;
        const char* error;
    };
    const Case cases[] = {
        { R"({ "class": "UIView", "properties": { "alpha": 2 } })", "bad value for 'alpha': 2" },
        { R"({ "class": "UIView", "properties": { "hidden": "yes" } })", "bad value for 'hidden': \"yes\"" },
        { R"({ "class": "UIView", "properties": { "tag": 1.5 } })", "bad value for 'tag': 1.5" },
        { R"({ "class": "UIView", "properties": { "center": [1] } })", "bad value for 'center': [1]" },
        { R"({ "class": "UIView", "properties": { "backgroundColor": [1, 0, 0] } })",
            "bad value for 'backgroundColor': [1,0,0]" },
        { R"({ "class": "UIView", "properties": { "backgroundColor": "mauve" } })",
            "bad value for 'backgroundColor': \"mauve\"" },
        { R"({ "class": "UILabel", "properties": { "textAlignment": "middle" } })",
            "bad value for 'textAlignment': \"middle\"" },
        { R"({ "class": "UILabel", "properties": { "font": { "family": "Helvetica" } } })",
            "bad value for 'font': {\"family\":\"Helvetica\"}" },
        { R"({ "class": "UILabel", "properties": { "numberOfLines": -1 } })", "bad value for 'numberOfLines': -1" },
        { R"({ "class": "UIButton", "properties": { "titles": { "pressed": "x" } } })",
            "bad value for 'titles': {\"pressed\":\"x\"}" },
        { R"({ "class": "UIButton", "properties": { "text": "x" } })", "unknown property 'text'" },
        { R"({ "class": "UILabel", "properties": { "title": "x" } })", "unknown property 'title'" },
        { R"({ "class": "UIImageView", "properties": { "contentMode": 1 } })", "bad value for 'contentMode': 1" },
        { R"({ "class": "UINavigationBar", "properties": { "barStyle": 5 } })", "bad value for 'barStyle': 5" },
        { R"({ "class": "UIBarButtonItem", "properties": { "style": "fancy" } })", "bad value for 'style': \"fancy\"" },
        { R"({ "class": "UIBarButtonItem", "frame": [0, 0, 1, 1] })", "unknown property 'frame'" },
        { R"({ "class": "UINavigationBar", "properties": { "items": [ { "class": "UIView" } ] } })",
            "the objects of 'items' do not fit" },
        { R"({ "class": "UINavigationItem", "properties": { "leftBarButtonItem": [ { "class": "UIBarButtonItem" }, { "class": "UIBarButtonItem" } ] } })",
            "the objects of 'leftBarButtonItem' do not fit" },
        { R"({ "class": "HtmlView" })", "unknown class 'HtmlView'" },
    };
    for (auto& c : cases) {
        std::string text = std::string(R"({ "objects": [ )") + c.object + " ] }";
        auto nib = NibLoader::loadData(text, "T.json", &owner);
        ASSERT_FALSE(nib.ok()) << c.object;
        EXPECT_NE(nib.error().find(c.error), std::string::npos) << nib.error();
    }

    // A bar button item sends its action on a tap only.
    auto nib = NibLoader::loadData(R"({ "objects": [ { "class": "UIBarButtonItem", "id": "b" } ],
        "connections": [ { "action": "pressed:", "from": "b", "to": "File's Owner", "event": "touchDown" } ] })",
        "T.json", &owner);
    ASSERT_FALSE(nib.ok());
    EXPECT_EQ(nib.error(), "T.json: connections[0]: object 'b' (UIBarButtonItem) cannot send 'pressed:' on touchDown");
}

TEST_F(NibKitClassesTest, AFailedLoadGivesBackAnExternalItemsTargetAndName)
{
    auto item = BarButtonItem::create("Info");
    auto nib = NibLoader::loadData(R"({ "objects": [ { "class": "UIView", "id": "v" } ],
        "connections": [ { "action": "pressed:", "from": "item", "to": "File's Owner" },
                         { "outlet": "item", "from": "File's Owner", "to": "item" },
                         { "outlet": "nothing", "from": "v", "to": "item" } ] })",
        "T.json", &owner, { { "item", item } });
    ASSERT_FALSE(nib.ok());
    EXPECT_EQ(item->target(), nullptr);
    EXPECT_EQ(item->action(), "");
    EXPECT_EQ(item->outletName(), "");
    EXPECT_EQ(owner.item, nullptr);
}
