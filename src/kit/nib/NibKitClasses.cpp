// The kit's classes as interface files name them, with the properties those files may set.
// Property names are the platform's; value forms are those of NibValues.h.

#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibValues.h"

#include "kit/ui/Button.h"
#include "kit/ui/Control.h"
#include "kit/ui/HtmlView.h"
#include "kit/ui/ImageCache.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

#include <array>
#include <utility>

namespace kit {

namespace {

// Registers `key` for class `cls` whose objects are T: `parse` turns the JSON into a value
// (nullopt when it does not fit), `set` applies it.
template<typename T, typename Parse, typename Set>
void property(ClassRegistry& registry, const char* cls, const char* key, Parse parse, Set set)
{
    registry.registerProperty(cls, key, [parse, set](Object& object, const nlohmann::json& json) {
        auto* target = dynamic_cast<T*>(&object);
        if (!target)
            return false;
        auto value = parse(json);
        if (!value)
            return false;
        set(*target, *value);
        return true;
    });
}

constexpr std::pair<const char*, ControlState> stateNames[] = {
    { "normal", ControlState::Normal },
    { "highlighted", ControlState::Highlighted },
    { "disabled", ControlState::Disabled },
    { "selected", ControlState::Selected },
};

// A value per control state: {"normal": v, "highlighted": v, …}. Every key must be a
// state and every value parse.
template<typename Parse>
auto perState(Parse parse)
{
    using Value = typename decltype(parse(nlohmann::json()))::value_type;
    return [parse](const nlohmann::json& json) -> std::optional<std::vector<std::pair<ControlState, Value>>> {
        if (!json.is_object() || json.empty())
            return std::nullopt;
        std::vector<std::pair<ControlState, Value>> values;
        for (auto& [key, item] : json.items()) {
            const ControlState* state = nullptr;
            for (auto& [name, s] : stateNames) {
                if (key == name)
                    state = &s;
            }
            auto value = parse(item);
            if (!state || !value)
                return std::nullopt;
            values.emplace_back(*state, std::move(*value));
        }
        return values;
    };
}

// An image resource by name. A missing image is not an error of the file: imageNamed logs
// it and the view shows nothing, as with any missing resource.
std::optional<ImageRef> image(const nlohmann::json& json)
{
    auto name = nib::string(json);
    if (!name || name->empty())
        return std::nullopt;
    return imageNamed(*name);
}

// An enumeration given by name or by its number (the platform's interface files use numbers).
template<typename E, size_t N>
std::optional<E> enumeration(const nlohmann::json& json, const std::array<std::pair<const char*, E>, N>& names)
{
    if (auto number = nib::integer(json)) {
        for (auto& [_, value] : names) {
            if (int(value) == *number)
                return value;
        }
        return std::nullopt;
    }
    auto name = nib::string(json);
    for (auto& [text, value] : names) {
        if (name && *name == text)
            return value;
    }
    return std::nullopt;
}

std::optional<BarButtonItemStyle> barButtonItemStyle(const nlohmann::json& json)
{
    static constexpr std::array<std::pair<const char*, BarButtonItemStyle>, 3> names { {
        { "plain", BarButtonItemStyle::Plain },
        { "bordered", BarButtonItemStyle::Bordered },
        { "done", BarButtonItemStyle::Done },
    } };
    return enumeration(json, names);
}

std::optional<BarStyle> barStyle(const nlohmann::json& json)
{
    static constexpr std::array<std::pair<const char*, BarStyle>, 3> names { {
        { "default", BarStyle::Default },
        { "black", BarStyle::Black },
        { "blackTranslucent", BarStyle::BlackTranslucent },
    } };
    return enumeration(json, names);
}

std::optional<ContentMode> contentMode(const nlohmann::json& json)
{
    auto name = nib::string(json);
    if (!name)
        return std::nullopt;
    if (*name == "scaleToFill")
        return ContentMode::ScaleToFill;
    if (*name == "scaleAspectFit")
        return ContentMode::ScaleAspectFit;
    if (*name == "scaleAspectFill")
        return ContentMode::ScaleAspectFill;
    if (*name == "center")
        return ContentMode::Center;
    return std::nullopt;
}

std::optional<int> nonNegativeInteger(const nlohmann::json& json)
{
    auto v = nib::integer(json);
    if (!v || *v < 0)
        return std::nullopt;
    return v;
}

std::optional<double> unitNumber(const nlohmann::json& json)
{
    auto v = nib::number(json);
    if (!v || *v < 0 || *v > 1)
        return std::nullopt;
    return v;
}

void registerView(ClassRegistry& r)
{
    r.registerClass(View::staticObjectClass());
    const char* c = "UIView";
    property<View>(r, c, "frame", nib::rect, [](View& v, Rect x) { v.setFrame(x); });
    property<View>(r, c, "bounds", nib::rect, [](View& v, Rect x) { v.setBounds(x); });
    property<View>(r, c, "center", nib::point, [](View& v, Point x) { v.setCenter(x); });
    property<View>(r, c, "transform", nib::transform, [](View& v, AffineTransform x) { v.setTransform(x); });
    property<View>(r, c, "alpha", unitNumber, [](View& v, double x) { v.setAlpha(x); });
    property<View>(r, c, "hidden", nib::boolean, [](View& v, bool x) { v.setHidden(x); });
    property<View>(r, c, "opaque", nib::boolean, [](View& v, bool x) { v.setOpaque(x); });
    property<View>(r, c, "backgroundColor", nib::color, [](View& v, Color x) { v.setBackgroundColor(x); });
    property<View>(r, c, "tag", nib::integer, [](View& v, int x) { v.setTag(x); });
    property<View>(
        r, c, "userInteractionEnabled", nib::boolean, [](View& v, bool x) { v.setUserInteractionEnabled(x); });
    property<View>(r, c, "multipleTouchEnabled", nib::boolean, [](View& v, bool x) { v.setMultipleTouchEnabled(x); });
    property<View>(r, c, "clipsToBounds", nib::boolean, [](View& v, bool x) { v.setClipsToBounds(x); });
}

void registerWindow(ClassRegistry& r)
{
    r.registerClass(Window::staticObjectClass());
}

void registerControl(ClassRegistry& r)
{
    r.registerClass(Control::staticObjectClass());
    const char* c = "UIControl";
    property<Control>(r, c, "enabled", nib::boolean, [](Control& v, bool x) { v.setEnabled(x); });
    property<Control>(r, c, "selected", nib::boolean, [](Control& v, bool x) { v.setSelected(x); });
    property<Control>(r, c, "highlighted", nib::boolean, [](Control& v, bool x) { v.setHighlighted(x); });
}

void registerButton(ClassRegistry& r)
{
    r.registerClass(Button::staticObjectClass());
    const char* c = "UIButton";
    // One value for the normal state, or a value per state.
    property<Button>(
        r, c, "title", nib::string, [](Button& b, const std::string& x) { b.setTitle(x, ControlState::Normal); });
    property<Button>(r, c, "titles", perState(nib::string), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setTitle(value, state);
    });
    property<Button>(
        r, c, "titleColor", nib::color, [](Button& b, Color x) { b.setTitleColor(x, ControlState::Normal); });
    property<Button>(r, c, "titleColors", perState(nib::color), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setTitleColor(value, state);
    });
    property<Button>(r, c, "titleShadowColor", nib::color,
        [](Button& b, Color x) { b.setTitleShadowColor(x, ControlState::Normal); });
    property<Button>(r, c, "titleShadowColors", perState(nib::color), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setTitleShadowColor(value, state);
    });
    property<Button>(r, c, "titleShadowOffset", nib::size, [](Button& b, Size x) { b.setTitleShadowOffset(x); });
    property<Button>(r, c, "font", nib::font, [](Button& b, const Font& x) { b.setFont(x); });
    property<Button>(
        r, c, "image", image, [](Button& b, ImageRef x) { b.setImage(std::move(x), ControlState::Normal); });
    property<Button>(r, c, "images", perState(image), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setImage(value, state);
    });
    property<Button>(r, c, "backgroundImage", image,
        [](Button& b, ImageRef x) { b.setBackgroundImage(std::move(x), ControlState::Normal); });
    property<Button>(r, c, "backgroundImages", perState(image), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setBackgroundImage(value, state);
    });
}

void registerLabel(ClassRegistry& r)
{
    r.registerClass(Label::staticObjectClass());
    const char* c = "UILabel";
    property<Label>(r, c, "text", nib::string, [](Label& l, const std::string& x) { l.setText(x); });
    property<Label>(r, c, "textColor", nib::color, [](Label& l, Color x) { l.setTextColor(x); });
    property<Label>(r, c, "font", nib::font, [](Label& l, const Font& x) { l.setFont(x); });
    property<Label>(
        r, c, "textAlignment", nib::textAlignment, [](Label& l, TextAlignment x) { l.setTextAlignment(x); });
    property<Label>(r, c, "highlighted", nib::boolean, [](Label& l, bool x) { l.setHighlighted(x); });
    property<Label>(r, c, "highlightedTextColor", nib::color, [](Label& l, Color x) { l.setHighlightedTextColor(x); });
    property<Label>(r, c, "shadowColor", nib::color, [](Label& l, Color x) { l.setShadowColor(x); });
    property<Label>(r, c, "shadowOffset", nib::size, [](Label& l, Size x) { l.setShadowOffset(x); });
    property<Label>(r, c, "numberOfLines", nonNegativeInteger, [](Label& l, int x) { l.setNumberOfLines(x); });
    property<Label>(
        r, c, "adjustsFontSizeToFitWidth", nib::boolean, [](Label& l, bool x) { l.setAdjustsFontSizeToFitWidth(x); });
    property<Label>(r, c, "minimumFontSize", nib::number, [](Label& l, double x) { l.setMinimumFontSize(x); });
}

void registerImageView(ClassRegistry& r)
{
    r.registerClass(ImageView::staticObjectClass());
    const char* c = "UIImageView";
    property<ImageView>(r, c, "contentMode", contentMode, [](ImageView& v, ContentMode x) { v.setContentMode(x); });
    property<ImageView>(r, c, "image", image, [](ImageView& v, ImageRef x) { v.setImage(std::move(x)); });
}

void registerPageControl(ClassRegistry& r)
{
    r.registerClass(PageControl::staticObjectClass());
    const char* c = "UIPageControl";
    property<PageControl>(
        r, c, "numberOfPages", nonNegativeInteger, [](PageControl& p, int x) { p.setNumberOfPages(x); });
    property<PageControl>(r, c, "currentPage", nonNegativeInteger, [](PageControl& p, int x) { p.setCurrentPage(x); });
    property<PageControl>(
        r, c, "hidesForSinglePage", nib::boolean, [](PageControl& p, bool x) { p.setHidesForSinglePage(x); });
}

void registerHtmlViews(ClassRegistry& r)
{
    // The common base has properties but no instances of its own (no factory).
    r.registerClass(HtmlView::staticObjectClass());
    r.registerClass(TextView::staticObjectClass());
    r.registerClass(WebView::staticObjectClass());
    property<HtmlView>(r, "HtmlView", "textColor", nib::color, [](HtmlView& v, Color x) { v.setTextColor(x); });
    property<HtmlView>(r, "HtmlView", "font", nib::font, [](HtmlView& v, const Font& x) { v.setFont(x); });
    property<HtmlView>(
        r, "HtmlView", "scrollEnabled", nib::boolean, [](HtmlView& v, bool x) { v.setScrollEnabled(x); });
    property<TextView>(r, "UITextView", "editable", nib::boolean, [](TextView& v, bool x) { v.setEditable(x); });
    property<TextView>(
        r, "UITextView", "html", nib::string, [](TextView& v, const std::string& x) { v.setContentToHTMLString(x); });
}

// One object of a given class from an object-valued property.
template<typename T>
std::shared_ptr<T> single(const std::vector<std::shared_ptr<Object>>& objects)
{
    return objects.size() == 1 ? std::dynamic_pointer_cast<T>(objects[0]) : nullptr;
}

void registerNavigationBar(ClassRegistry& r)
{
    r.registerClass(NavigationBar::staticObjectClass());
    property<NavigationBar>(
        r, "UINavigationBar", "barStyle", barStyle, [](NavigationBar& b, BarStyle x) { b.setBarStyle(x); });
    r.registerObjectProperty(
        "UINavigationBar", "items", [](Object& object, const std::vector<std::shared_ptr<Object>>& objects) {
            auto* bar = dynamic_cast<NavigationBar*>(&object);
            std::vector<std::shared_ptr<NavigationItem>> items;
            for (auto& o : objects) {
                auto item = std::dynamic_pointer_cast<NavigationItem>(o);
                if (!item)
                    return false;
                items.push_back(std::move(item));
            }
            if (!bar)
                return false;
            bar->setItems(std::move(items), false);
            return true;
        });

    r.registerClass(NavigationItem::staticObjectClass());
    property<NavigationItem>(
        r, "UINavigationItem", "title", nib::string, [](NavigationItem& i, const std::string& x) { i.setTitle(x); });
    using Setter = void (NavigationItem::*)(std::shared_ptr<BarButtonItem>);
    const std::pair<const char*, Setter> buttons[] = {
        { "leftBarButtonItem", &NavigationItem::setLeftBarButtonItem },
        { "rightBarButtonItem", &NavigationItem::setRightBarButtonItem },
        { "backBarButtonItem", &NavigationItem::setBackBarButtonItem },
    };
    for (auto [key, setter] : buttons) {
        r.registerObjectProperty("UINavigationItem", key,
            [setter = setter](Object& object, const std::vector<std::shared_ptr<Object>>& objects) {
                auto* item = dynamic_cast<NavigationItem*>(&object);
                auto button = single<BarButtonItem>(objects);
                if (!item || !button)
                    return false;
                (item->*setter)(std::move(button));
                return true;
            });
    }

    r.registerClass(BarButtonItem::staticObjectClass());
    const char* c = "UIBarButtonItem";
    property<BarButtonItem>(r, c, "title", nib::string, [](BarButtonItem& i, const std::string& x) { i.setTitle(x); });
    property<BarButtonItem>(
        r, c, "style", barButtonItemStyle, [](BarButtonItem& i, BarButtonItemStyle x) { i.setStyle(x); });
    property<BarButtonItem>(r, c, "enabled", nib::boolean, [](BarButtonItem& i, bool x) { i.setEnabled(x); });
    property<BarButtonItem>(r, c, "tag", nib::integer, [](BarButtonItem& i, int x) { i.setTag(x); });
    property<BarButtonItem>(r, c, "width", nib::number, [](BarButtonItem& i, double x) { i.setWidth(x); });
    // An item has one target and action, sent when it is tapped.
    r.registerActionConnector(c,
        [](Object& sender, Object* target, const std::string& selector,
            std::string_view event) -> std::optional<ClassRegistry::Undo> {
            auto* item = dynamic_cast<BarButtonItem*>(&sender);
            if (!item || event != "touchUpInside")
                return std::nullopt;
            Object* oldTarget = item->target();
            std::string oldAction = item->action();
            item->setTarget(target);
            item->setAction(selector);
            return [item, oldTarget, oldAction] {
                item->setTarget(oldTarget);
                item->setAction(oldAction);
            };
        });
    r.registerOutletNameAccess(c,
        {
            [](const Object& o) {
                auto* i = dynamic_cast<const BarButtonItem*>(&o);
                return i ? i->outletName() : std::string();
            },
            [](Object& o, std::string name) {
                if (auto* i = dynamic_cast<BarButtonItem*>(&o))
                    i->setOutletName(std::move(name));
            },
        });
}

}

void registerKitClasses(ClassRegistry& registry)
{
    registerView(registry);
    registerWindow(registry);
    registerControl(registry);
    registerButton(registry);
    registerLabel(registry);
    registerImageView(registry);
    registerPageControl(registry);
    registerHtmlViews(registry);
    registerNavigationBar(registry);
}

}
