#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"
#include "kit/graphics/Geometry.h"

#include <memory>
#include <vector>

namespace kit {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, from the moment it lands until it lifts. It belongs to the
// view it landed in for its whole life. Locations are kept in window coordinates.
class Touch final : public Object {
public:
    std::string_view className() const override { return "UITouch"; }

    Point locationInView(const View* view) const; // null view: window coordinates
    Point previousLocationInView(const View* view) const;
    TouchPhase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    View* view() const { return view_; }
    Window* window() const { return window_; }
    MonotonicTime timestamp() const { return timestamp_; }
    int identifier() const { return identifier_; }

    // Set by the window as it routes the touch.
    Point windowLocation_;
    Point previousWindowLocation_;
    TouchPhase phase_ { TouchPhase::Began };
    int tapCount_ { 1 };
    View* view_ { nullptr }; // not retained; the window keeps the view alive via its tree
    Window* window_ { nullptr };
    MonotonicTime timestamp_ {};
    int identifier_ { 0 };
};

// Touches in enumeration order (the order the fingers landed).
using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Event {
public:
    // Every touch currently on the screen, including those that did not change.
    const TouchSet& allTouches() const { return allTouches_; }
    // The touches of the event that belong to the view.
    TouchSet touchesForView(const View*) const;
    MonotonicTime timestamp() const { return timestamp_; }

    TouchSet allTouches_;
    MonotonicTime timestamp_ {};
};

}
