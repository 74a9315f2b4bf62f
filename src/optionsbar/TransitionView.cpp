#include "optionsbar/TransitionView.h"

#include <nlohmann/json.hpp>

using namespace kit;

namespace lumivane {

std::shared_ptr<TransitionView> TransitionView::create(Rect frame)
{
    return std::make_shared<TransitionView>(frame);
}

TransitionView::TransitionView(Rect frame)
    : View(frame)
{
    // The compositor keeps the last picture only of views that have a layer, and a
    // transition starts from that picture: the layer must exist before the first swap.
    layer();
}

TransitionView::~TransitionView()
{
    // Our own transitions must not report to a view that is going.
    if (hasLayer())
        layer().removeAllAnimations();
}

const ObjectClass& TransitionView::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<TransitionView>("TransitionView", View::staticObjectClass())
                                         .factory([] { return TransitionView::create(); });
    return table;
}

bool TransitionView::replaceSubview(
    View* oldView, std::shared_ptr<View> newView, TransitionType type, TransitionSubtype direction, Seconds duration)
{
    if (transitioning)
        return false;

    // What the user sees now is what the transition shows going.
    layer().captureContent();
    size_t index = 0;
    if (oldView && oldView->superview() == this) {
        index = indexOfSubview(oldView).value_or(0);
        oldView->removeFromSuperview();
    }
    if (newView && !newView->superview())
        insertSubview(newView, index);

    auto transition = Transition::create();
    transition->setDelegate(this);
    transition->setType(type);
    if (type != TransitionType::Fade)
        transition->setSubtype(direction);
    transition->setDuration(duration);
    transition->setTimingFunction(AnimationCurve::EaseInOut);
    layer().addAnimation(transition, std::string(animationKey));
    return true;
}

void TransitionView::animationDidStart(Transition&)
{
    if (!transitioning)
        wasEnabled = isUserInteractionEnabled();
    transitioning = true;
    if (wasEnabled)
        setUserInteractionEnabled(false);
    if (delegate_)
        delegate_->transitionViewDidStart(*this);
}

void TransitionView::animationDidStop(Transition&, bool finished)
{
    transitioning = false;
    if (wasEnabled)
        setUserInteractionEnabled(true);
    if (!delegate_)
        return;
    if (finished)
        delegate_->transitionViewDidFinish(*this);
    else
        delegate_->transitionViewDidCancel(*this);
}

void TransitionView::dumpProperties(nlohmann::json& out) const
{
    View::dumpProperties(out);
    out["transitioning"] = transitioning;
}

}
