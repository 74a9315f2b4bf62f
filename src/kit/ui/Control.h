#pragma once

#include "kit/ui/View.h"

#include <functional>
#include <string>
#include <vector>

namespace kit {

// The events a control reports to its targets; a set of them is a bit mask.
enum class ControlEvent : unsigned {
    None = 0,
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    AllTouchEvents = 0x0FFFu,
    AllEvents = 0xFFFFFFFFu,
};

constexpr ControlEvent operator|(ControlEvent a, ControlEvent b)
{
    return ControlEvent(unsigned(a) | unsigned(b));
}
constexpr ControlEvent operator&(ControlEvent a, ControlEvent b)
{
    return ControlEvent(unsigned(a) & unsigned(b));
}
constexpr ControlEvent operator~(ControlEvent a)
{
    return ControlEvent(~unsigned(a));
}
inline ControlEvent& operator|=(ControlEvent& a, ControlEvent b)
{
    return a = a | b;
}
inline ControlEvent& operator&=(ControlEvent& a, ControlEvent b)
{
    return a = a & b;
}
// Whether the two sets share an event.
constexpr bool any(ControlEvent a)
{
    return unsigned(a) != 0;
}

// The state a control shows. A disabled control shows Disabled whatever else holds;
// otherwise a highlighted one shows Highlighted, a selected one Selected.
enum class ControlState { Normal, Highlighted, Disabled, Selected };
inline constexpr size_t ControlStateCount = 4;

// The base of the window system's controls: target-action dispatch and touch tracking.
// Targets are not retained (a target that goes away must remove itself first); C++ callers
// may register closures instead. Lives on the main thread.
//
// Tracking follows the first finger that lands: touch down highlights the control and sends
// TouchDown; moving keeps it highlighted while the finger stays within the bounds grown by
// `TrackingSlop` points on every side, and unhighlights it beyond; lifting inside that
// area sends TouchUpInside, outside TouchUpOutside. The control keeps the touches it gets
// (they do not travel on to the superview). A disabled control takes no touches: hit
// testing passes through it to what lies behind.
class Control : public View {
public:
    static constexpr double TrackingSlop = 70;

    static std::shared_ptr<Control> create(Rect frame = {});
    explicit Control(Rect frame = {});
    ~Control() override;

    std::string_view className() const override { return "UIControl"; }
    // The table of the class's selectors and outlets, and how the registry makes one.
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Target-action. Adding the same target, selector and events again adds nothing.
    void addTarget(Object* target, std::string selector, ControlEvent events);
    // Removes the target's actions for the events; an empty selector matches every
    // selector, a null target every target (closures included).
    void removeTarget(Object* target, std::string_view selector = {}, ControlEvent events = ControlEvent::AllEvents);
    void addAction(std::function<void(Control&)> action, ControlEvent events);
    // The selectors the target gets for any of the events, in the order they were added.
    std::vector<std::string> actionsForTarget(const Object* target, ControlEvent events) const;
    ControlEvent allControlEvents() const;

    // Sends every action registered for any of the events, in the order they were added.
    // The control stays alive until the last action has run.
    void sendActionsForControlEvents(ControlEvent events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool);
    ControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    View* hitTest(Point inBounds, const Event*) override;
    void touchesBegan(const TouchSet&, const Event&) override;
    void touchesMoved(const TouchSet&, const Event&) override;
    void touchesEnded(const TouchSet&, const Event&) override;
    void touchesCancelled(const TouchSet&, const Event&) override;

    void dumpProperties(nlohmann::json&) const override;

protected:
    // Whether a point in the bounds' coordinates counts as inside for tracking.
    bool isPointWithinTrackingArea(Point) const;

private:
    struct Action {
        unsigned id { 0 };
        Object* target { nullptr };
        std::string selector;
        std::function<void(Control&)> closure;
        ControlEvent events { ControlEvent::None };
    };
    std::vector<Action> actions_;
    unsigned nextActionId_ { 1 };
    bool enabled_ { true };
    bool highlighted_ { false };
    bool selected_ { false };
    bool tracking_ { false };
    int trackedTouchId_ { 0 };
    bool touchInside_ { false };
};

using ControlRef = std::shared_ptr<Control>;

}
