#pragma once

#include "kit/foundation/Time.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class NavigationBar;

// Every style is drawn as a bordered button on a navigation bar; Done is the emphasised one.
enum class BarButtonItemStyle { Plain, Bordered, Done };
// The numeric values are the platform's (interface files give them as numbers).
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

// A bar button's rounded, bordered background in a bar style's colours, filling `bounds`:
// what the navigation bar's own buttons draw, for buttons elsewhere that should look like
// them.
void drawBarButtonBackground(
    GraphicsContext&, Rect bounds, bool highlighted, BarStyle, BarButtonItemStyle = BarButtonItemStyle::Bordered);

// A button of a navigation item: a title, a style and an action. The bar it is shown on
// makes a button view for it; changing the title updates that button and the bar's layout.
// Tapping it sends `action` to `target` (not retained) with the item as the sender, and
// runs the handler, if set. Main thread only.
class BarButtonItem : public Object {
public:
    static std::shared_ptr<BarButtonItem> create(std::string title = {},
        BarButtonItemStyle style = BarButtonItemStyle::Plain, Object* target = nullptr, std::string action = {});
    explicit BarButtonItem(std::string title = {}, BarButtonItemStyle style = BarButtonItemStyle::Plain,
        Object* target = nullptr, std::string action = {});
    ~BarButtonItem() override;

    std::string_view className() const override { return "UIBarButtonItem"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    const std::string& title() const { return title_; }
    void setTitle(std::string);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle);
    Object* target() const { return target_; }
    void setTarget(Object* target) { target_ = target; }
    const std::string& action() const { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }
    void setActionHandler(std::function<void(BarButtonItem&)> handler) { handler_ = std::move(handler); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool);
    int tag() const { return tag_; }
    void setTag(int);
    // A fixed width in points; 0 (the default) fits the title.
    double width() const { return width_; }
    void setWidth(double);

    // The interface file's outlet name, shown on the item's button in the view-tree dump.
    const std::string& outletName() const { return outletName_; }
    void setOutletName(std::string);

    // What a tap does: the handler, then the action to the target. Nothing when disabled.
    void sendAction();

    // The button a bar currently shows for the item; null when it is not shown.
    std::shared_ptr<Button> view() const { return view_.lock(); }

private:
    friend class NavigationBar;
    void viewNeedsUpdate();

    std::string title_;
    BarButtonItemStyle style_;
    Object* target_;
    std::string action_;
    std::function<void(BarButtonItem&)> handler_;
    bool enabled_ { true };
    int tag_ { 0 };
    double width_ { 0 };
    std::string outletName_;
    std::weak_ptr<Button> view_;
};

// What a navigation bar shows for one level: a title between an optional left and right
// button. `backBarButtonItem` is kept for the platform's interface (the item shown to go
// back to this one); the bar draws no automatic back button: an item shows its own left and
// right items only. Main thread only.
class NavigationItem : public Object {
public:
    static std::shared_ptr<NavigationItem> create(std::string title = {});
    explicit NavigationItem(std::string title = {});
    ~NavigationItem() override;

    std::string_view className() const override { return "UINavigationItem"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    const std::string& title() const { return title_; }
    void setTitle(std::string);
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return backBarButtonItem_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem>);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return leftBarButtonItem_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem>);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return rightBarButtonItem_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem>);

    // The bar whose stack holds the item; null when none does.
    NavigationBar* navigationBar() const { return bar_; }

private:
    friend class NavigationBar;
    void changed();

    std::string title_;
    std::shared_ptr<BarButtonItem> backBarButtonItem_;
    std::shared_ptr<BarButtonItem> leftBarButtonItem_;
    std::shared_ptr<BarButtonItem> rightBarButtonItem_;
    NavigationBar* bar_ { nullptr }; // cleared when the item leaves the stack or the bar goes
};

// The bar at the top of a page: a stack of navigation items of which the top one is shown,
// its title centred and its left and right buttons at the edges, vertically centred in the
// bar whatever its height. Lives on the main thread.
//
// Pushing and popping change the stack at once; animated, the shown item's views slide and
// fade over `TransitionDuration` on the run loop's clock (push: the new title comes in from
// the right and the old one leaves to the left; pop the reverse), and the outgoing views
// are removed at the end. A push, pop or setItems while a transition runs completes that
// one at once (its outgoing views go) and starts its own from what is on screen. The root
// item is never popped: popping a bar with one item does nothing and returns null.
class NavigationBar : public View {
public:
    static constexpr Seconds TransitionDuration { 0.3 };
    static constexpr double ButtonHeight = 30;
    static constexpr double EdgeMargin = 5;

    static std::shared_ptr<NavigationBar> create(Rect frame = {});
    explicit NavigationBar(Rect frame = {});
    ~NavigationBar() override;

    std::string_view className() const override { return "UINavigationBar"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle);

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>>, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem>, bool animated);
    std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated);
    std::shared_ptr<NavigationItem> topItem() const;
    // The item below the top one; null with fewer than two items.
    std::shared_ptr<NavigationItem> backItem() const;

    bool isTransitioning() const { return !outgoing_.empty(); }

    // Places the shown item's views for the current bounds. The bar does this itself when
    // its items change and, after a resize, before it draws, hit-tests or is dumped.
    void layoutItems();
    // The shown item's title label (null when no item is shown).
    std::shared_ptr<Label> titleView() const { return current_.title; }

    View* hitTest(Point inBounds, const Event*) override;
    // The bar keeps touches that miss its buttons.
    void touchesBegan(const TouchSet&, const Event&) override { }
    void touchesMoved(const TouchSet&, const Event&) override { }
    void touchesEnded(const TouchSet&, const Event&) override { }
    void touchesCancelled(const TouchSet&, const Event&) override { }

    void drawRect(GraphicsContext&, Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

private:
    friend class NavigationItem;
    friend class BarButtonItem;

    enum class Motion { None, Push, Pop };
    struct ItemViews {
        std::shared_ptr<NavigationItem> item;
        std::shared_ptr<Label> title;
        std::shared_ptr<Button> left;
        std::shared_ptr<Button> right;
        std::vector<View*> all() const;
    };

    void itemDidChange(NavigationItem*);
    void showTopItem(Motion, bool animated);
    ItemViews makeViews(const std::shared_ptr<NavigationItem>&);
    std::shared_ptr<Button> makeButton(const std::shared_ptr<BarButtonItem>&);
    void layout(ItemViews&);
    void ensureLayout();
    void finishTransition();
    void removeViews(ItemViews&);
    void adopt(const std::shared_ptr<NavigationItem>&);
    void release(const std::shared_ptr<NavigationItem>&);

    BarStyle barStyle_ { BarStyle::Default };
    std::vector<std::shared_ptr<NavigationItem>> items_;
    ItemViews current_;
    std::vector<ItemViews> outgoing_;
    bool finishScheduled_ { false };
    bool finishRetainsBar_ { false };
    Size laidOutSize_ { -1, -1 };
};

using NavigationBarRef = std::shared_ptr<NavigationBar>;

}
