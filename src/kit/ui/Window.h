#pragma once

#include "kit/foundation/Time.h"
#include "kit/ui/Touch.h"
#include "kit/ui/View.h"

#include <map>
#include <memory>
#include <vector>

namespace kit {

// One finger's change in a touch event, in window coordinates.
struct TouchInput {
    int fingerId { 0 };
    TouchPhase phase { TouchPhase::Began };
    Point windowPoint;
};

// The application's window: the root of the view tree, and the router of touches. A
// presenter or a script feeds it fingers; it hit-tests each finger where it lands, keeps
// the view it landed in for the finger's whole life (alive, even if it leaves the tree),
// and delivers Began/Moved/Ended/Cancelled to those views with an event whose all-touches
// set holds every touch currently down (touches ending in this event included). Main
// thread only.
//
// A view whose multiple-touch flag is off gets only the first touch landing on it while it
// tracks one; later fingers on it are not delivered anywhere and do not count in events.
// A touch that lands on nothing that takes touches is not delivered either.
class Window : public View {
public:
    static std::shared_ptr<Window> create(Rect frame = {});
    explicit Window(Rect frame = {});
    ~Window() override;

    std::string_view className() const override { return "UIWindow"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
    Window* window() const override { return const_cast<Window*>(this); }

    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static Window* keyWindow();

    // One finger. A Began for a finger already down, or a Moved/Ended/Cancelled for an
    // unknown finger, is ignored.
    void sendTouch(int fingerId, TouchPhase, Point windowPoint, MonotonicTime);
    // Several fingers changing in one event.
    void sendTouches(const std::vector<TouchInput>&, MonotonicTime);
    // Cancels every touch that is down (e.g. when the application resigns active).
    void cancelAllTouches(MonotonicTime);

    // The touches currently down, in the order they landed (those taken by a view).
    TouchSet activeTouches() const;

    // Taps in quick succession at the same place count up (tap count 2, 3, …).
    static constexpr Seconds multipleTapInterval { 0.35 }; // between lift and next landing
    static constexpr double multipleTapDistance = 25; // points between landings

private:
    struct TrackedTouch {
        std::shared_ptr<Touch> touch;
        std::shared_ptr<View> view; // keeps the touch's view alive while the finger is down
    };
    std::vector<TrackedTouch> tracked_;
    std::vector<int> ignoredFingers_;
    // The last lift, for tap counts.
    bool hasLastTap_ { false };
    Point lastTapPoint_;
    MonotonicTime lastTapTime_ {};
    int lastTapCount_ { 0 };
};

using WindowRef = std::shared_ptr<Window>;

}
