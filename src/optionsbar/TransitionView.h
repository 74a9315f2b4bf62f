#pragma once

#include "kit/foundation/Time.h"
#include "kit/ui/Layer.h"
#include "kit/ui/View.h"

#include <memory>
#include <string_view>

namespace lumivane {

class TransitionView;

// Hears when a TransitionView's animation starts and stops. Every notice is optional: the
// defaults do nothing, so a delegate answers only those it cares for.
class TransitionViewDelegate {
public:
    virtual ~TransitionViewDelegate() = default;
    virtual void transitionViewDidStart(TransitionView&) { }
    // The animation ran to its end.
    virtual void transitionViewDidFinish(TransitionView&) { }
    // The animation stopped early: removed, or replaced by a later one.
    virtual void transitionViewDidCancel(TransitionView&) { }
};

// A container that swaps one child view for another and shows the swap with a layer
// transition. The swap itself happens at once; the animation only shows it. One animation
// at a time: while it runs the container refuses further swaps and takes no touches.
// Placed by interface files (the page switcher, the options bar's page holder); lives on
// the main thread. It is the delegate of its own transitions.
class TransitionView : public kit::View, public kit::TransitionDelegate {
public:
    static constexpr std::string_view animationKey = "transitionViewAnimation";

    static std::shared_ptr<TransitionView> create(kit::Rect frame = {});
    explicit TransitionView(kit::Rect frame = {});
    ~TransitionView() override;

    // "TransitionView" on "UIView", made by create().
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    std::string_view className() const override { return "TransitionView"; }

    // Removes `oldView` (when it is a subview here) and inserts `newView` where it was, or at
    // index 0 behind everything when there was nothing to remove; a `newView` that already
    // has a superview stays where it is. Then the transition of `type` runs over `duration`;
    // `direction` is ignored for a fade. False, with nothing changed, while an animation runs.
    bool replaceSubview(kit::View* oldView, std::shared_ptr<kit::View> newView, kit::TransitionType type,
        kit::TransitionSubtype direction, kit::Seconds duration);

    // Not retained.
    TransitionViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TransitionViewDelegate* delegate) { delegate_ = delegate; }

    // From the moment the animation starts (not when a swap is accepted) until it stops.
    bool isTransitioning() const { return transitioning; }

    void animationDidStart(kit::Transition&) override;
    void animationDidStop(kit::Transition&, bool finished) override;

    void dumpProperties(nlohmann::json&) const override;

private:
    bool transitioning { false };
    // Whether interaction was on when the running animation started; only then is it
    // switched back on at its end.
    bool wasEnabled { false };
    TransitionViewDelegate* delegate_ { nullptr };
};

}
