#include "kit/ui/ViewAnimator.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace kit {

namespace {

class AnimationTimerTarget final : public Object {
public:
    std::string_view className() const override { return "AnimationTimers"; }
};

bool stoppingFinished = true;
Object* stoppingContext = nullptr;

// y of the cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2) at x.
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    auto coord = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    auto slope = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
    };
    double s = x;
    for (int i = 0; i < 8; ++i) {
        double error = coord(x1, x2, s) - x;
        if (std::fabs(error) < 1e-7)
            return coord(y1, y2, s);
        double d = slope(x1, x2, s);
        if (std::fabs(d) < 1e-6)
            break;
        s -= error / d;
    }
    // Bisection where Newton's method does not settle.
    double lo = 0, hi = 1;
    s = x;
    for (int i = 0; i < 60; ++i) {
        double value = coord(x1, x2, s);
        if (std::fabs(value - x) < 1e-9)
            break;
        if (value < x)
            lo = s;
        else
            hi = s;
        s = (lo + hi) / 2;
    }
    return coord(y1, y2, s);
}

struct Decomposed {
    double tx, ty, sx, sy, shear, angle;
};

Decomposed decompose(const AffineTransform& m)
{
    Decomposed r {};
    r.tx = m.tx;
    r.ty = m.ty;
    r.sx = std::hypot(m.a, m.b);
    double ra = 1, rb = 0;
    if (r.sx > 0) {
        ra = m.a / r.sx;
        rb = m.b / r.sx;
    }
    double shear = ra * m.c + rb * m.d;
    double pc = m.c - ra * shear, pd = m.d - rb * shear;
    r.sy = std::hypot(pc, pd);
    if (m.a * m.d - m.b * m.c < 0)
        r.sy = -r.sy;
    r.shear = r.sy != 0 ? shear / r.sy : 0;
    r.angle = std::atan2(rb, ra);
    return r;
}

AffineTransform recompose(const Decomposed& r)
{
    double ra = std::cos(r.angle), rb = std::sin(r.angle);
    return {
        r.sx * ra,
        r.sx * rb,
        r.shear * r.sy * ra - r.sy * rb,
        r.shear * r.sy * rb + r.sy * ra,
        r.tx,
        r.ty,
    };
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

}

double applyAnimationCurve(AnimationCurve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case AnimationCurve::Linear:
        return t;
    case AnimationCurve::EaseIn:
        return cubicBezier(0.42, 0, 1, 1, t);
    case AnimationCurve::EaseOut:
        return cubicBezier(0, 0, 0.58, 1, t);
    case AnimationCurve::EaseInOut:
        return cubicBezier(0.42, 0, 0.58, 1, t);
    }
    return t;
}

AnimatedValue interpolateAnimatedValue(const AnimatedValue& from, const AnimatedValue& to, double t)
{
    if (from.index() != to.index())
        return to;
    if (auto* f = std::get_if<double>(&from))
        return lerp(*f, std::get<double>(to), t);
    if (auto* f = std::get_if<Point>(&from)) {
        auto& e = std::get<Point>(to);
        return Point { lerp(f->x, e.x, t), lerp(f->y, e.y, t) };
    }
    if (auto* f = std::get_if<Rect>(&from)) {
        auto& e = std::get<Rect>(to);
        return Rect(lerp(f->x(), e.x(), t), lerp(f->y(), e.y(), t), lerp(f->width(), e.width(), t),
            lerp(f->height(), e.height(), t));
    }
    auto& fm = std::get<AffineTransform>(from);
    auto& em = std::get<AffineTransform>(to);
    if (t <= 0)
        return fm;
    if (t >= 1)
        return em;
    Decomposed a = decompose(fm), b = decompose(em);
    double delta = b.angle - a.angle;
    if (delta > std::numbers::pi)
        b.angle -= 2 * std::numbers::pi;
    else if (delta < -std::numbers::pi)
        b.angle += 2 * std::numbers::pi;
    Decomposed r {
        lerp(a.tx, b.tx, t),
        lerp(a.ty, b.ty, t),
        lerp(a.sx, b.sx, t),
        lerp(a.sy, b.sy, t),
        lerp(a.shear, b.shear, t),
        lerp(a.angle, b.angle, t),
    };
    return recompose(r);
}

ViewAnimator& ViewAnimator::shared()
{
    static ViewAnimator animator;
    return animator;
}

Object& ViewAnimator::timerTarget()
{
    static auto target = std::make_shared<AnimationTimerTarget>();
    return *target;
}

bool ViewAnimator::stoppingAnimationFinished()
{
    return stoppingFinished;
}

Object* ViewAnimator::stoppingAnimationContext()
{
    return stoppingContext;
}

void ViewAnimator::begin(std::string identifier, std::shared_ptr<Object> context)
{
    auto group = std::make_shared<ViewAnimationGroup>();
    group->identifier = std::move(identifier);
    group->context = std::move(context);
    if (!stack_.empty()) {
        const auto& parent = *stack_.back().group;
        group->duration = parent.duration;
        group->delay = parent.delay;
        group->curve = parent.curve;
        group->beginsFromCurrentState = parent.beginsFromCurrentState;
    }
    stack_.push_back({ group });
    uncommitted_.push_back(std::move(group));
}

void ViewAnimator::commit()
{
    if (stack_.empty()) {
        log("View animations: commit without a matching begin");
        return;
    }
    stack_.pop_back();
    if (!stack_.empty())
        return;
    auto groups = std::move(uncommitted_);
    uncommitted_.clear();
    auto& loop = RunLoop::main();
    MonotonicTime now = loop.now();
    for (auto& group : groups) {
        group->committed = true;
        group->beginTime = now;
        if (group->live == 0) {
            // Nothing (left) to animate: the delegate hears of it on the next turn.
            scheduleEnd(group, Seconds(0), !group->anyStopped);
            continue;
        }
        if (!group->willStartSelector.empty()) {
            std::weak_ptr<ViewAnimationGroup> weak = group;
            loop.perform(timerTarget(), "viewAnimationWillStart", group->delay, [weak] {
                auto g = weak.lock();
                if (!g || g->done || !g->delegate)
                    return;
                std::shared_ptr<Object> keep;
                if (g->delegateIsShared && !(keep = g->delegateWeak.lock()))
                    return;
                auto argument = std::make_shared<StringObject>(g->identifier);
                if (!g->delegate->invokeSelector(g->willStartSelector, argument.get()))
                    log(std::string(g->delegate->className()) + " does not respond to " + g->willStartSelector);
            });
        }
        scheduleEnd(group, group->delay + group->duration, true);
    }
}

void ViewAnimator::setDuration(Seconds duration)
{
    if (!stack_.empty())
        stack_.back().group->duration = duration.count() > 0 ? duration : Seconds(0);
}

void ViewAnimator::setDelay(Seconds delay)
{
    if (!stack_.empty())
        stack_.back().group->delay = delay.count() > 0 ? delay : Seconds(0);
}

void ViewAnimator::setCurve(AnimationCurve curve)
{
    if (!stack_.empty())
        stack_.back().group->curve = curve;
}

void ViewAnimator::setBeginsFromCurrentState(bool begins)
{
    if (!stack_.empty())
        stack_.back().group->beginsFromCurrentState = begins;
}

void ViewAnimator::setDelegate(Object* delegate)
{
    if (stack_.empty())
        return;
    auto& group = *stack_.back().group;
    group.delegate = delegate;
    group.delegateWeak = delegate ? delegate->weak_from_this() : std::weak_ptr<Object> {};
    group.delegateIsShared = delegate && !group.delegateWeak.expired();
}

void ViewAnimator::setDidStopSelector(std::string selector)
{
    if (!stack_.empty())
        stack_.back().group->didStopSelector = std::move(selector);
}

void ViewAnimator::setWillStartSelector(std::string selector)
{
    if (!stack_.empty())
        stack_.back().group->willStartSelector = std::move(selector);
}

bool ViewAnimator::isActive(const PropertyAnimation& animation, MonotonicTime now)
{
    const auto& g = *animation.group;
    if (g.done)
        return false;
    if (!g.committed)
        return true;
    return now < g.beginTime + std::chrono::duration_cast<std::chrono::steady_clock::duration>(g.delay + g.duration);
}

double ViewAnimator::progress(const PropertyAnimation& animation, MonotonicTime now)
{
    const auto& g = *animation.group;
    if (g.done)
        return 1;
    if (!g.committed)
        return 0;
    Seconds elapsed = Seconds(now - g.beginTime) - g.delay;
    if (elapsed.count() < 0)
        return 0;
    if (g.duration.count() <= 0 || elapsed >= g.duration)
        return 1;
    return applyAnimationCurve(g.curve, elapsed / g.duration);
}

void ViewAnimator::stopMember(PropertyAnimation& animation, bool reportEarly)
{
    auto& g = animation.group;
    if (g->done)
        return;
    g->anyStopped = true;
    if (--g->live == 0 && g->committed && reportEarly)
        scheduleEnd(g, Seconds(0), false);
}

void ViewAnimator::scheduleEnd(const std::shared_ptr<ViewAnimationGroup>& group, Seconds after, bool finished)
{
    RunLoop::main().perform(
        timerTarget(), "viewAnimationDidStop", after, [group, finished] { finish(group, finished); });
}

void ViewAnimator::finish(const std::shared_ptr<ViewAnimationGroup>& group, bool finished)
{
    if (group->done)
        return;
    group->done = true;
    finished = finished && !group->anyStopped;
    if (!group->delegate || group->didStopSelector.empty())
        return;
    std::shared_ptr<Object> keep;
    if (group->delegateIsShared && !(keep = group->delegateWeak.lock()))
        return;
    auto argument = std::make_shared<StringObject>(group->identifier);
    bool savedFinished = std::exchange(stoppingFinished, finished);
    Object* savedContext = std::exchange(stoppingContext, group->context.get());
    if (!group->delegate->invokeSelector(group->didStopSelector, argument.get()))
        log(std::string(group->delegate->className()) + " does not respond to " + group->didStopSelector);
    stoppingFinished = savedFinished;
    stoppingContext = savedContext;
}

void ViewAnimator::willChange(View& view, AnimatedProperty property, const AnimatedValue& oldModel)
{
    auto* state = view.animationState_.get();
    PropertyAnimation* existing = nullptr;
    if (state) {
        auto it = state->animations.find(property);
        if (it != state->animations.end())
            existing = &it->second;
    }
    bool animate = !stack_.empty() && enabled_;
    if (!animate) {
        if (existing) {
            if (isActive(*existing, existing->group->committed ? RunLoop::main().now() : MonotonicTime {}))
                stopMember(*existing);
            state->animations.erase(property);
        }
        return;
    }

    auto& group = stack_.back().group;
    AnimatedValue from = oldModel;
    if (existing) {
        if (existing->group == group)
            return; // set again in the same block: it still starts from where it was
        if (!existing->group->committed) {
            from = existing->from;
            stopMember(*existing);
        } else {
            MonotonicTime now = RunLoop::main().now();
            if (isActive(*existing, now)) {
                // From the picture on screen, or from the running animation's target (which is
                // the model value being replaced).
                if (group->beginsFromCurrentState)
                    from = interpolateAnimatedValue(existing->from, oldModel, progress(*existing, now));
                stopMember(*existing);
            }
        }
    }
    if (!state) {
        view.animationState_ = std::make_unique<View::AnimationState>();
        state = view.animationState_.get();
    }
    state->animations[property] = PropertyAnimation { group, from };
    group->live++;
}

AnimatedValue ViewAnimator::presentationValue(
    const View& view, AnimatedProperty property, const AnimatedValue& model) const
{
    if (!view.animationState_)
        return model;
    auto it = view.animationState_->animations.find(property);
    if (it == view.animationState_->animations.end() || it->second.group->done)
        return model;
    const auto& animation = it->second;
    double t = animation.group->committed ? progress(animation, RunLoop::main().now()) : 0;
    if (t >= 1)
        return model;
    return interpolateAnimatedValue(animation.from, model, t);
}

bool ViewAnimator::hasRunningAnimations(const View& view) const
{
    if (!view.animationState_)
        return false;
    std::optional<MonotonicTime> now;
    for (const auto& [property, animation] : view.animationState_->animations) {
        if (animation.group->done)
            continue;
        if (!animation.group->committed)
            return true;
        if (!now)
            now = RunLoop::main().now();
        if (isActive(animation, *now))
            return true;
    }
    return false;
}

void ViewAnimator::viewWillBeDestroyed(View& view)
{
    if (!view.animationState_)
        return;
    // The view's animations stop unfinished; their blocks report at their planned end (the
    // end is already scheduled), so that a view may go away without a run loop around.
    for (auto& [property, animation] : view.animationState_->animations)
        stopMember(animation, false);
    view.animationState_.reset();
}

}
