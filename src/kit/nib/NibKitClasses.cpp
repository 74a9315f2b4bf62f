// The kit's classes as interface files name them, with the properties those files may set.
// Property names are the platform's; value forms are those of NibValues.h.

#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibValues.h"

#include "kit/ui/Button.h"
#include "kit/ui/Control.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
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
    r.registerClass("UIView", [] { return View::create(); });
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
    property<View>(r, c, "userInteractionEnabled", nib::boolean, [](View& v, bool x) { v.setUserInteractionEnabled(x); });
    property<View>(r, c, "multipleTouchEnabled", nib::boolean, [](View& v, bool x) { v.setMultipleTouchEnabled(x); });
    property<View>(r, c, "clipsToBounds", nib::boolean, [](View& v, bool x) { v.setClipsToBounds(x); });
}

void registerWindow(ClassRegistry& r)
{
    r.registerClass("UIWindow", [] { return Window::create(); }, "UIView");
}

void registerControl(ClassRegistry& r)
{
    r.registerClass("UIControl", [] { return Control::create(); }, "UIView");
    const char* c = "UIControl";
    property<Control>(r, c, "enabled", nib::boolean, [](Control& v, bool x) { v.setEnabled(x); });
    property<Control>(r, c, "selected", nib::boolean, [](Control& v, bool x) { v.setSelected(x); });
    property<Control>(r, c, "highlighted", nib::boolean, [](Control& v, bool x) { v.setHighlighted(x); });
}

void registerButton(ClassRegistry& r)
{
    r.registerClass("UIButton", [] { return Button::create(); }, "UIControl");
    const char* c = "UIButton";
    // One value for the normal state, or a value per state.
    property<Button>(r, c, "title", nib::string, [](Button& b, const std::string& x) { b.setTitle(x, ControlState::Normal); });
    property<Button>(r, c, "titles", perState(nib::string), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setTitle(value, state);
    });
    property<Button>(r, c, "titleColor", nib::color, [](Button& b, Color x) { b.setTitleColor(x, ControlState::Normal); });
    property<Button>(r, c, "titleColors", perState(nib::color), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setTitleColor(value, state);
    });
    property<Button>(r, c, "titleShadowColor", nib::color, [](Button& b, Color x) { b.setTitleShadowColor(x, ControlState::Normal); });
    property<Button>(r, c, "titleShadowColors", perState(nib::color), [](Button& b, const auto& values) {
        for (auto& [state, value] : values)
            b.setTitleShadowColor(value, state);
    });
    property<Button>(r, c, "titleShadowOffset", nib::size, [](Button& b, Size x) { b.setTitleShadowOffset(x); });
    property<Button>(r, c, "font", nib::font, [](Button& b, const Font& x) { b.setFont(x); });
}

void registerLabel(ClassRegistry& r)
{
    r.registerClass("UILabel", [] { return Label::create(); }, "UIView");
    const char* c = "UILabel";
    property<Label>(r, c, "text", nib::string, [](Label& l, const std::string& x) { l.setText(x); });
    property<Label>(r, c, "textColor", nib::color, [](Label& l, Color x) { l.setTextColor(x); });
    property<Label>(r, c, "font", nib::font, [](Label& l, const Font& x) { l.setFont(x); });
    property<Label>(r, c, "textAlignment", nib::textAlignment, [](Label& l, TextAlignment x) { l.setTextAlignment(x); });
    property<Label>(r, c, "highlighted", nib::boolean, [](Label& l, bool x) { l.setHighlighted(x); });
    property<Label>(r, c, "highlightedTextColor", nib::color, [](Label& l, Color x) { l.setHighlightedTextColor(x); });
    property<Label>(r, c, "shadowColor", nib::color, [](Label& l, Color x) { l.setShadowColor(x); });
    property<Label>(r, c, "shadowOffset", nib::size, [](Label& l, Size x) { l.setShadowOffset(x); });
    property<Label>(r, c, "numberOfLines", nonNegativeInteger, [](Label& l, int x) { l.setNumberOfLines(x); });
    property<Label>(r, c, "adjustsFontSizeToFitWidth", nib::boolean, [](Label& l, bool x) { l.setAdjustsFontSizeToFitWidth(x); });
    property<Label>(r, c, "minimumFontSize", nib::number, [](Label& l, double x) { l.setMinimumFontSize(x); });
}

void registerImageView(ClassRegistry& r)
{
    r.registerClass("UIImageView", [] { return ImageView::create(); }, "UIView");
    const char* c = "UIImageView";
    property<ImageView>(r, c, "contentMode", contentMode, [](ImageView& v, ContentMode x) { v.setContentMode(x); });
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
}

}
