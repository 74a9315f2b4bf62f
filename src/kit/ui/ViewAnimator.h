#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/View.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kit {

enum class AnimatedProperty { Bounds, Center, Transform, Alpha };
using AnimatedValue = std::variant<Rect, Point, AffineTransform, double>;

// The timing curves: the cubic Béziers of ease-in (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1)
// and ease-in-ease-out (0.42, 0, 0.58, 1). Maps linear progress 0…1 to eased progress.
double applyAnimationCurve(AnimationCurve, double t);

// The interpolation the compositor shows between two values of a property. Transforms are
// decomposed into translation, rotation, scale and shear, so a rotation turns rather than
// shrinking through the middle.
AnimatedValue interpolateAnimatedValue(const AnimatedValue& from, const AnimatedValue& to, double t);

// One committed animation block: its settings and the delegate that hears it stop.
struct ViewAnimationGroup {
    std::string identifier;
    std::shared_ptr<Object> context;
    Seconds duration { 0.2 };
    Seconds delay { 0 };
    AnimationCurve curve { AnimationCurve::EaseInOut };
    bool beginsFromCurrentState { false };
    Object* delegate { nullptr };
    std::weak_ptr<Object> delegateWeak;
    bool delegateIsShared { false };
    std::string didStopSelector;
    std::string willStartSelector;

    bool committed { false };
    bool done { false };
    bool anyStopped { false }; // a member was replaced or removed before its end
    int live { 0 }; // members neither replaced nor removed
    MonotonicTime beginTime {}; // at commit; the members move from beginTime + delay
};

// One property of one view on its way from `from` to the model value.
struct PropertyAnimation {
    std::shared_ptr<ViewAnimationGroup> group;
    AnimatedValue from;
};

struct View::AnimationState {
    std::map<AnimatedProperty, PropertyAnimation> animations;
};

// The begin/commit machinery of view animations on the main run loop and its clock.
// Main thread only. Model values change at once; presentation values are computed from
// the loop's clock when read; completions fire from the run loop at their due time.
//
// Blocks nest: an inner block starts with its parent's duration, delay, curve and
// begins-from-current-state, has its own identifier, delegate and selectors, and its
// changes start when the outermost block commits. A change made outside any block (or
// with animations disabled) stops a running animation of that property at once; its
// block's delegate hears that it stopped unfinished.
class ViewAnimator {
public:
    static ViewAnimator& shared();

    void begin(std::string identifier, std::shared_ptr<Object> context);
    void commit();
    bool isInsideBlock() const { return !stack_.empty(); }
    void setDuration(Seconds);
    void setDelay(Seconds);
    void setCurve(AnimationCurve);
    void setBeginsFromCurrentState(bool);
    void setDelegate(Object*);
    void setDidStopSelector(std::string);
    void setWillStartSelector(std::string);
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    // Called by the view before a model value changes.
    void willChange(View&, AnimatedProperty, const AnimatedValue& oldModel);
    // The value on screen now for a model value.
    AnimatedValue presentationValue(const View&, AnimatedProperty, const AnimatedValue& model) const;
    bool hasRunningAnimations(const View&) const;
    void viewWillBeDestroyed(View&);

    // While a did-stop selector runs: whether the stopping animation ran to its end, and its
    // context. Outside one: true and null.
    static bool stoppingAnimationFinished();
    static Object* stoppingAnimationContext();

    // The object the animation and transition timers are scheduled for on the run loop (so
    // that cancelling a view's delayed performs never cancels them).
    static Object& timerTarget();

private:
    struct Block {
        std::shared_ptr<ViewAnimationGroup> group;
    };
    void stopMember(PropertyAnimation&, bool reportEarly = true);
    static bool isActive(const PropertyAnimation&, MonotonicTime now);
    static double progress(const PropertyAnimation&, MonotonicTime now);
    static void scheduleEnd(const std::shared_ptr<ViewAnimationGroup>&, Seconds after, bool finished);
    static void finish(const std::shared_ptr<ViewAnimationGroup>&, bool finished);

    std::vector<Block> stack_;
    std::vector<std::shared_ptr<ViewAnimationGroup>> uncommitted_;
    bool enabled_ { true };
};

}
