#include "kit/ui/Layer.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/ViewAnimator.h"

#include <cairo.h>

namespace kit {

Transition::~Transition()
{
    if (oldContent_)
        cairo_surface_destroy(oldContent_);
}

void Transition::setDelegate(TransitionDelegate* delegate)
{
    delegate_ = delegate;
    auto* object = dynamic_cast<Object*>(delegate);
    delegateObject_ = object ? object->weak_from_this() : std::weak_ptr<Object> {};
    delegateIsShared_ = object && !delegateObject_.expired();
    delegateView_ = dynamic_cast<View*>(delegate);
}

void Transition::setOldContent(cairo_surface_t* surface)
{
    if (surface)
        cairo_surface_reference(surface);
    if (oldContent_)
        cairo_surface_destroy(oldContent_);
    oldContent_ = surface;
}

double Transition::progress() const
{
    switch (state_) {
    case State::Idle:
    case State::Pending:
        return 0;
    case State::Stopped:
        return 1;
    case State::Running:
        break;
    }
    if (duration_.count() <= 0)
        return 1;
    double t = Seconds(RunLoop::main().now() - beginTime_) / duration_;
    return applyAnimationCurve(timingFunction_, t);
}

Layer::~Layer()
{
    // The view is going away: its transitions stop without callbacks to it.
    for (auto& [key, transition] : animations_) {
        transition->layer_ = nullptr;
        transition->state_ = Transition::State::Stopped;
    }
    // Stop notices still to come must not reach this view once it is gone.
    for (auto& transition : stopping_) {
        if (!transition->stopNotified_ && transition->delegateView_ == &view_)
            transition->delegate_ = nullptr;
    }
}

void Layer::captureContent()
{
    if (cairo_surface_t* picture = Compositor::pictureOfContainer(view_))
        cairo_surface_destroy(picture); // kept as the view's last picture
}

void Layer::addAnimation(std::shared_ptr<Transition> transition, std::string key)
{
    if (!transition)
        return;
    if (transition->layer_) {
        log("Layer: a transition can be attached to one layer once");
        return;
    }
    if (auto it = animations_.find(key); it != animations_.end()) {
        auto previous = it->second;
        animations_.erase(it);
        detach(previous, true);
    }
    // The container's last picture is what the user saw before the change the caller just
    // made; the transition shows it going.
    if (view_.compositorCache_ && view_.compositorCache_->containerPicture)
        transition->setOldContent(view_.compositorCache_->containerPicture);
    transition->layer_ = this;
    transition->key_ = key;
    transition->state_ = Transition::State::Pending;
    animations_.emplace(std::move(key), transition);
    detail::noteViewTreeChanged();
    RunLoop::main().perform(
        ViewAnimator::timerTarget(), "transitionDidStart", Seconds(0), [transition] { start(transition); });
}

void Layer::removeAnimationForKey(const std::string& key)
{
    auto it = animations_.find(key);
    if (it == animations_.end())
        return;
    auto transition = it->second;
    animations_.erase(it);
    detach(transition, true);
}

void Layer::removeAllAnimations()
{
    auto all = std::move(animations_);
    animations_.clear();
    for (auto& [key, transition] : all)
        detach(transition, true);
}

std::shared_ptr<Transition> Layer::animationForKey(const std::string& key) const
{
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second;
}

std::shared_ptr<Transition> Layer::activeTransition() const
{
    for (const auto& [key, transition] : animations_) {
        if (transition->state_ == Transition::State::Pending || transition->state_ == Transition::State::Running)
            return transition;
    }
    return nullptr;
}

// Takes a transition off its layer before its end: its delegate hears on the next turn
// that it stopped unfinished (whether or not it had started).
void Layer::detach(const std::shared_ptr<Transition>& transition, bool notify)
{
    transition->layer_ = nullptr;
    transition->state_ = Transition::State::Stopped;
    detail::noteViewTreeChanged();
    if (!notify)
        return;
    std::erase_if(stopping_, [](const auto& t) { return t->stopNotified_; });
    stopping_.push_back(transition);
    RunLoop::main().perform(
        ViewAnimator::timerTarget(), "transitionDidStop", Seconds(0), [transition] { notifyStop(*transition, false); });
}

void Layer::start(const std::shared_ptr<Transition>& transition)
{
    if (!transition->layer_ || transition->state_ != Transition::State::Pending)
        return; // removed or replaced before it started
    auto& loop = RunLoop::main();
    transition->state_ = Transition::State::Running;
    transition->beginTime_ = loop.now();
    detail::noteViewTreeChanged();
    notifyStart(*transition);
    if (transition->state_ != Transition::State::Running)
        return; // the delegate removed it
    loop.perform(
        ViewAnimator::timerTarget(), "transitionDidStop", transition->duration_, [transition] { finish(transition); });
}

void Layer::finish(const std::shared_ptr<Transition>& transition)
{
    Layer* layer = transition->layer_;
    if (!layer || transition->state_ != Transition::State::Running)
        return;
    auto it = layer->animations_.find(transition->key_);
    if (it != layer->animations_.end() && it->second == transition)
        layer->animations_.erase(it);
    transition->layer_ = nullptr;
    transition->state_ = Transition::State::Stopped;
    transition->setOldContent(nullptr);
    detail::noteViewTreeChanged();
    notifyStop(*transition, true);
}

void Layer::notifyStart(Transition& transition)
{
    if (!transition.delegate_)
        return;
    std::shared_ptr<Object> keep;
    if (transition.delegateIsShared_ && !(keep = transition.delegateObject_.lock()))
        return;
    transition.delegate_->animationDidStart(transition);
}

void Layer::notifyStop(Transition& transition, bool finished)
{
    transition.stopNotified_ = true;
    transition.setOldContent(nullptr);
    if (!transition.delegate_)
        return;
    std::shared_ptr<Object> keep;
    if (transition.delegateIsShared_ && !(keep = transition.delegateObject_.lock()))
        return;
    transition.delegate_->animationDidStop(transition, finished);
}

}
