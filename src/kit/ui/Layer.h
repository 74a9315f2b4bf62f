#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"
#include "kit/ui/View.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class Transition;

enum class TransitionType { Fade, MoveIn, Push, Reveal };
enum class TransitionSubtype { None, FromLeft, FromRight, FromTop, FromBottom };

// Receives a transition's start and stop, on the main thread, each on a turn of the run loop
// of its own (never inside addAnimation).
class TransitionDelegate {
public:
    virtual ~TransitionDelegate() = default;
    virtual void animationDidStart(Transition&) { }
    virtual void animationDidStop(Transition&, bool finished) { (void)finished; }
};

// A layer transition: shows a change of a container's content (its old picture going, its
// new one coming) by a fade or a motion. Attached to a layer under a key; it starts on the
// next turn of the main run loop and stops after its duration, or unfinished when it is
// removed or replaced under its key before that.
class Transition final : public Object {
public:
    enum class State { Idle, Pending, Running, Stopped };

    static std::shared_ptr<Transition> create() { return std::make_shared<Transition>(); }
    ~Transition() override;

    std::string_view className() const override { return "CATransition"; }

    TransitionType type() const { return type_; }
    void setType(TransitionType type) { type_ = type; }
    TransitionSubtype subtype() const { return subtype_; }
    void setSubtype(TransitionSubtype subtype) { subtype_ = subtype; }
    Seconds duration() const { return duration_; }
    void setDuration(Seconds duration) { duration_ = duration.count() > 0 ? duration : Seconds(0); }
    AnimationCurve timingFunction() const { return timingFunction_; }
    void setTimingFunction(AnimationCurve curve) { timingFunction_ = curve; }
    // Not retained. When the delegate is also an Object owned by a shared_ptr, a delegate
    // that is gone by the time of a callback is skipped.
    TransitionDelegate* delegate() const { return delegate_; }
    void setDelegate(TransitionDelegate*);

    State state() const { return state_; }
    // The eased progress 0…1 at the run loop's current time: 0 while pending, 1 once stopped.
    double progress() const;
    // The container's picture from before the change (the last one the compositor drew of
    // it), or null when none was ever drawn. Owned by the transition.
    cairo_surface_t* oldContent() const { return oldContent_; }
    void setOldContent(cairo_surface_t*); // takes a reference

private:
    friend class Layer;

    TransitionType type_ { TransitionType::Fade };
    TransitionSubtype subtype_ { TransitionSubtype::None };
    Seconds duration_ { 0.25 };
    AnimationCurve timingFunction_ { AnimationCurve::Linear };
    TransitionDelegate* delegate_ { nullptr };
    std::weak_ptr<Object> delegateObject_;
    bool delegateIsShared_ { false };
    const View* delegateView_ { nullptr }; // the delegate as a view, if it is one

    State state_ { State::Idle };
    MonotonicTime beginTime_ {};
    Layer* layer_ { nullptr };
    std::string key_;
    cairo_surface_t* oldContent_ { nullptr };
    bool stopNotified_ { false };
};

// A view's layer: the animations attached to it under keys. Owned by its view; main thread.
// An animation added here starts on the next turn of the main run loop; adding another
// under the same key, or removing it, stops the first unfinished (its delegate hears that
// on the next turn, before the new one starts).
class Layer {
public:
    explicit Layer(View& view)
        : view_(view)
    {
    }
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    View& view() const { return view_; }

    // Keeps a picture of the view as it looks now (composed at the scale the compositor drew it
    // at last; nothing when it never did), for the next transition added to show going. Call
    // it just before changing the content that transition shows.
    void captureContent();
    // The transition's old content is the view's last picture: the one captureContent took,
    // or the last one the compositor composed offscreen; none while the view was composed
    // straight into the frame since.
    void addAnimation(std::shared_ptr<Transition>, std::string key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<Transition> animationForKey(const std::string& key) const;
    const std::map<std::string, std::shared_ptr<Transition>>& animations() const { return animations_; }
    // A transition that is pending or running (the compositor draws it).
    std::shared_ptr<Transition> activeTransition() const;

private:
    void detach(const std::shared_ptr<Transition>&, bool notify);
    static void start(const std::shared_ptr<Transition>&);
    static void finish(const std::shared_ptr<Transition>&);
    static void notifyStart(Transition&);
    static void notifyStop(Transition&, bool finished);

    View& view_;
    std::map<std::string, std::shared_ptr<Transition>> animations_;
    // Detached transitions whose stop notice is still to come.
    std::vector<std::shared_ptr<Transition>> stopping_;
};

}
