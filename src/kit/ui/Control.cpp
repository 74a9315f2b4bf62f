#include "kit/ui/Control.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kit {

namespace {

const Touch* findTouch(const TouchSet& touches, int identifier)
{
    for (auto& touch : touches) {
        if (touch && touch->identifier() == identifier)
            return touch.get();
    }
    return nullptr;
}

}

std::shared_ptr<Control> Control::create(Rect frame)
{
    return std::make_shared<Control>(frame);
}

const ObjectClass& Control::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<Control>("UIControl", View::staticObjectClass()).factory([] {
        return Control::create();
    });
    return table;
}

Control::Control(Rect frame)
    : View(frame)
{
}

Control::~Control() = default;

void Control::addTarget(Object* target, std::string selector, ControlEvent events)
{
    if (!target || selector.empty() || !any(events))
        return;
    for (auto& action : actions_) {
        if (!action.closure && action.target == target && action.selector == selector && action.events == events)
            return;
    }
    actions_.push_back({ nextActionId_++, target, std::move(selector), nullptr, events });
}

void Control::removeTarget(Object* target, std::string_view selector, ControlEvent events)
{
    for (auto& action : actions_) {
        if (target && (action.closure || action.target != target))
            continue;
        if (!selector.empty() && action.selector != selector)
            continue;
        action.events &= ~events;
    }
    std::erase_if(actions_, [](const Action& action) { return !any(action.events); });
}

void Control::addAction(std::function<void(Control&)> closure, ControlEvent events)
{
    if (!closure || !any(events))
        return;
    actions_.push_back({ nextActionId_++, nullptr, {}, std::move(closure), events });
}

std::vector<std::string> Control::actionsForTarget(const Object* target, ControlEvent events) const
{
    std::vector<std::string> selectors;
    for (auto& action : actions_) {
        if (!action.closure && action.target == target && any(action.events & events))
            selectors.push_back(action.selector);
    }
    return selectors;
}

ControlEvent Control::allControlEvents() const
{
    ControlEvent all = ControlEvent::None;
    for (auto& action : actions_)
        all |= action.events;
    return all;
}

void Control::sendActionsForControlEvents(ControlEvent events)
{
    // An action may remove the control from its superview, or remove other actions: keep
    // the control alive, work from a snapshot and skip what was removed meanwhile.
    auto keepAlive = weak_from_this().lock();
    std::vector<Action> due;
    for (auto& action : actions_) {
        if (any(action.events & events))
            due.push_back(action);
    }
    for (auto& action : due) {
        bool stillRegistered = std::any_of(actions_.begin(), actions_.end(),
            [&](const Action& a) { return a.id == action.id && any(a.events & events); });
        if (!stillRegistered)
            continue;
        if (action.closure)
            action.closure(*this);
        else
            action.target->invokeSelector(action.selector, this);
    }
}

void Control::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    if (!enabled) {
        tracking_ = false;
        highlighted_ = false;
    }
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Control::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    setNeedsDisplay();
}

ControlState Control::state() const
{
    if (!enabled_)
        return ControlState::Disabled;
    if (highlighted_)
        return ControlState::Highlighted;
    if (selected_)
        return ControlState::Selected;
    return ControlState::Normal;
}

bool Control::isPointWithinTrackingArea(Point p) const
{
    return bounds().standardized().insetBy(-TrackingSlop, -TrackingSlop).contains(p);
}

View* Control::hitTest(Point inBounds, const Event* event)
{
    if (!enabled_)
        return nullptr;
    return View::hitTest(inBounds, event);
}

void Control::touchesBegan(const TouchSet& touches, const Event&)
{
    if (tracking_ || touches.empty() || !enabled_)
        return;
    const Touch& touch = *touches.front();
    tracking_ = true;
    trackedTouchId_ = touch.identifier();
    touchInside_ = true;
    setHighlighted(true);
    ControlEvent events = ControlEvent::TouchDown;
    if (touch.tapCount() > 1)
        events |= ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches, const Event&)
{
    const Touch* touch = tracking_ ? findTouch(touches, trackedTouchId_) : nullptr;
    if (!touch)
        return;
    bool inside = isPointWithinTrackingArea(touch->locationInView(this));
    ControlEvent events = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    if (inside != touchInside_)
        events |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event&)
{
    const Touch* touch = tracking_ ? findTouch(touches, trackedTouchId_) : nullptr;
    if (!touch)
        return;
    bool inside = isPointWithinTrackingArea(touch->locationInView(this));
    tracking_ = false;
    touchInside_ = inside;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches, const Event&)
{
    if (!tracking_ || !findTouch(touches, trackedTouchId_))
        return;
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

void Control::dumpProperties(nlohmann::json& json) const
{
    View::dumpProperties(json);
    json["enabled"] = enabled_;
}

}
