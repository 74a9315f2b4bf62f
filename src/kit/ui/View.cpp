#include "kit/ui/View.h"

#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/Layer.h"
#include "kit/ui/ViewAnimator.h"
#include "kit/ui/Window.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kit {

namespace detail {

namespace {
uint64_t generation = 0;
uint64_t contentVersions = 0;
}

uint64_t nextContentVersion()
{
    return ++contentVersions;
}

void noteViewTreeChanged()
{
    ++generation;
}

uint64_t viewTreeGeneration()
{
    return generation;
}

}

namespace {

// Maps a point in the view's bounds coordinates to its superview's bounds coordinates.
AffineTransform toSuperview(Rect bounds, Point center, const AffineTransform& transform)
{
    auto toAnchor = AffineTransform::makeTranslation(
        -bounds.x() - bounds.width() / 2, -bounds.y() - bounds.height() / 2);
    return toAnchor.concat(transform).concat(AffineTransform::makeTranslation(center.x, center.y));
}

// From the view's bounds coordinates to its root's (the window's) bounds coordinates.
AffineTransform toRoot(const View* view)
{
    AffineTransform m;
    for (const View* v = view; v && v->superview(); v = v->superview())
        m = m.concat(toSuperview(v->bounds(), v->center(), v->transform()));
    return m;
}

const View* rootOf(const View* view)
{
    while (view && view->superview())
        view = view->superview();
    return view;
}

double rounded(double value)
{
    double r = std::round(value * 1000.0) / 1000.0;
    return r == 0 ? 0.0 : r; // no "-0" in the dump
}

}

std::shared_ptr<View> View::create(Rect frame)
{
    return std::make_shared<View>(frame);
}

const ObjectClass& View::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<View>("UIView").factory([] { return View::create(); });
    return table;
}

View::View(Rect frame)
    : contentVersion_(detail::nextContentVersion())
{
    bounds_ = Rect(0, 0, frame.width(), frame.height());
    center_ = frame.center();
}

View::~View()
{
    if (animationState_)
        ViewAnimator::shared().viewWillBeDestroyed(*this);
    for (auto& child : subviews_)
        child->superview_ = nullptr;
}

// Geometry -------------------------------------------------------------------------------

Rect View::frame() const
{
    Rect local(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height());
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(Rect frame)
{
    // The frame is the bounding box of the bounds under the transform about the centre: the
    // centre goes to the frame's middle (less the transform's translation) and the bounds
    // take the size whose transformed bounding box has the frame's size.
    Rect f = frame.standardized();
    Size size = f.size;
    const auto& t = transform_;
    if (!t.isIdentity()) {
        double a = std::fabs(t.a), b = std::fabs(t.b), c = std::fabs(t.c), d = std::fabs(t.d);
        // width' = a·w + c·h, height' = b·w + d·h
        double det = a * d - c * b;
        if (std::fabs(det) > 1e-12) {
            size.width = (d * f.width() - c * f.height()) / det;
            size.height = (a * f.height() - b * f.width()) / det;
            if (size.width < 0 || size.height < 0)
                size = bounds_.size;
        } else {
            size = bounds_.size;
        }
    }
    setCenter({ f.midX() - t.tx, f.midY() - t.ty });
    setBounds({ bounds_.origin, size });
}

void View::setBounds(Rect bounds)
{
    bool resized = bounds.size != bounds_.size;
    ViewAnimator::shared().willChange(*this, AnimatedProperty::Bounds, bounds_);
    bounds_ = bounds;
    if (resized)
        setNeedsDisplay();
    detail::noteViewTreeChanged();
}

void View::setCenter(Point center)
{
    ViewAnimator::shared().willChange(*this, AnimatedProperty::Center, center_);
    center_ = center;
    detail::noteViewTreeChanged();
}

void View::setTransform(AffineTransform transform)
{
    ViewAnimator::shared().willChange(*this, AnimatedProperty::Transform, transform_);
    transform_ = transform;
    detail::noteViewTreeChanged();
}

void View::setAlpha(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    ViewAnimator::shared().willChange(*this, AnimatedProperty::Alpha, alpha_);
    alpha_ = alpha;
    detail::noteViewTreeChanged();
}

void View::setHidden(bool hidden)
{
    hidden_ = hidden;
    detail::noteViewTreeChanged();
}

void View::setBackgroundColor(Color color)
{
    backgroundColor_ = color;
    detail::noteViewTreeChanged();
}

// Hierarchy ------------------------------------------------------------------------------

namespace {

void notifyMovedToWindow(View& view)
{
    view.didMoveToWindow();
    for (auto& child : std::vector<std::shared_ptr<View>>(view.subviews()))
        notifyMovedToWindow(*child);
}

}

void View::insertSubview(std::shared_ptr<View> view, size_t index)
{
    if (!view)
        return;
    if (view.get() == this || isDescendantOfView(view.get())) {
        log("View: refusing to add a view to itself or to one of its subviews");
        return;
    }
    Window* oldWindow = view->window();
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + ptrdiff_t(index), view);
        detail::noteViewTreeChanged();
        return;
    }
    if (view->superview_)
        view->removeFromSuperview();
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + ptrdiff_t(index), view);
    view->superview_ = this;
    detail::noteViewTreeChanged();
    didAddSubview(view.get());
    view->didMoveToSuperview();
    if (view->window() != oldWindow)
        notifyMovedToWindow(*view);
}

void View::addSubview(std::shared_ptr<View> view)
{
    insertSubview(std::move(view), subviews_.size());
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling)
{
    auto index = indexOfSubview(sibling);
    if (!index) {
        addSubview(std::move(view));
        return;
    }
    size_t at = *index + 1;
    if (view && view->superview_ == this && *indexOfSubview(view.get()) < *index)
        at = *index;
    insertSubview(std::move(view), at);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling)
{
    auto index = indexOfSubview(sibling);
    if (!index) {
        insertSubview(std::move(view), 0);
        return;
    }
    size_t at = *index;
    if (view && view->superview_ == this && *indexOfSubview(view.get()) < *index)
        at = *index - 1;
    insertSubview(std::move(view), at);
}

void View::removeFromSuperview()
{
    View* parent = superview_;
    if (!parent)
        return;
    Window* oldWindow = window();
    auto it = std::find_if(
        parent->subviews_.begin(), parent->subviews_.end(), [this](const auto& child) { return child.get() == this; });
    if (it == parent->subviews_.end()) {
        superview_ = nullptr;
        return;
    }
    // Keeps this view alive until the end of the call, whoever else holds it.
    std::shared_ptr<View> self = *it;
    parent->willRemoveSubview(this);
    it = std::find(parent->subviews_.begin(), parent->subviews_.end(), self);
    if (it != parent->subviews_.end())
        parent->subviews_.erase(it);
    superview_ = nullptr;
    detail::noteViewTreeChanged();
    didMoveToSuperview();
    if (oldWindow)
        notifyMovedToWindow(*this);
}

void View::bringSubviewToFront(const View* view)
{
    auto index = indexOfSubview(view);
    if (!index)
        return;
    auto child = subviews_[*index];
    subviews_.erase(subviews_.begin() + ptrdiff_t(*index));
    subviews_.push_back(std::move(child));
    detail::noteViewTreeChanged();
}

void View::sendSubviewToBack(const View* view)
{
    auto index = indexOfSubview(view);
    if (!index)
        return;
    auto child = subviews_[*index];
    subviews_.erase(subviews_.begin() + ptrdiff_t(*index));
    subviews_.insert(subviews_.begin(), std::move(child));
    detail::noteViewTreeChanged();
}

std::optional<size_t> View::indexOfSubview(const View* view) const
{
    if (!view)
        return std::nullopt;
    for (size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].get() == view)
            return i;
    }
    return std::nullopt;
}

bool View::isDescendantOfView(const View* view) const
{
    if (!view)
        return false;
    for (const View* v = this; v; v = v->superview_) {
        if (v == view)
            return true;
    }
    return false;
}

View* View::viewWithTag(int tag)
{
    if (tag_ == tag)
        return this;
    for (auto& child : subviews_) {
        if (View* found = child->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

View* View::viewWithOutletName(std::string_view name)
{
    if (outletName_ == name)
        return this;
    for (auto& child : subviews_) {
        if (View* found = child->viewWithOutletName(name))
            return found;
    }
    return nullptr;
}

Window* View::window() const
{
    const View* root = rootOf(this);
    return root ? const_cast<Window*>(dynamic_cast<const Window*>(root)) : nullptr;
}

// Display --------------------------------------------------------------------------------

void View::setNeedsDisplay()
{
    setNeedsDisplayInRect(bounds_);
}

void View::setNeedsDisplayInRect(Rect rect)
{
    Rect r = rect.standardized().intersection(bounds_);
    if (r.isEmpty())
        return;
    dirtyRect_ = dirtyRect_.unionWith(r);
    contentVersion_ = detail::nextContentVersion();
    detail::noteViewTreeChanged();
}

void View::drawRect(GraphicsContext&, Rect) { }

std::optional<View::OpaquePicture> View::opaquePicture(double)
{
    return std::nullopt;
}

// Coordinates ----------------------------------------------------------------------------

Point View::convertPointToView(Point point, const View* to) const
{
    Point inRoot = toRoot(this).apply(point);
    if (!to)
        return inRoot;
    return toRoot(to).inverted().apply(inRoot);
}

Point View::convertPointFromView(Point point, const View* from) const
{
    Point inRoot = from ? toRoot(from).apply(point) : point;
    return toRoot(this).inverted().apply(inRoot);
}

Rect View::convertRectToView(Rect rect, const View* to) const
{
    AffineTransform m = toRoot(this);
    if (to)
        m = m.concat(toRoot(to).inverted());
    return m.apply(rect.standardized());
}

Rect View::convertRectFromView(Rect rect, const View* from) const
{
    AffineTransform m = from ? toRoot(from) : AffineTransform {};
    m = m.concat(toRoot(this).inverted());
    return m.apply(rect.standardized());
}

// Hit testing and touches ----------------------------------------------------------------

View* View::hitTest(Point point, const Event* event)
{
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_)
        return nullptr;
    if (!pointInside(point, event))
        return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View& child = **it;
        Point inChild = toSuperview(child.bounds_, child.center_, child.transform_).inverted().apply(point);
        if (View* hit = child.hitTest(inChild, event))
            return hit;
    }
    return this;
}

bool View::pointInside(Point point, const Event*) const
{
    return bounds_.contains(point);
}

void View::touchesBegan(const TouchSet& touches, const Event& event)
{
    if (superview_)
        superview_->touchesBegan(touches, event);
}

void View::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (superview_)
        superview_->touchesMoved(touches, event);
}

void View::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (superview_)
        superview_->touchesEnded(touches, event);
}

void View::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (superview_)
        superview_->touchesCancelled(touches, event);
}

// Layer ----------------------------------------------------------------------------------

Layer& View::layer()
{
    if (!layer_)
        layer_ = std::make_unique<Layer>(*this);
    return *layer_;
}

// Animations -----------------------------------------------------------------------------

void View::beginAnimations(std::string animationID, std::shared_ptr<Object> context)
{
    ViewAnimator::shared().begin(std::move(animationID), std::move(context));
}

void View::commitAnimations()
{
    ViewAnimator::shared().commit();
}

void View::setAnimationDuration(Seconds duration)
{
    ViewAnimator::shared().setDuration(duration);
}

void View::setAnimationDelay(Seconds delay)
{
    ViewAnimator::shared().setDelay(delay);
}

void View::setAnimationCurve(AnimationCurve curve)
{
    ViewAnimator::shared().setCurve(curve);
}

void View::setAnimationBeginsFromCurrentState(bool begins)
{
    ViewAnimator::shared().setBeginsFromCurrentState(begins);
}

void View::setAnimationDelegate(Object* delegate)
{
    ViewAnimator::shared().setDelegate(delegate);
}

void View::setAnimationDidStopSelector(std::string selector)
{
    ViewAnimator::shared().setDidStopSelector(std::move(selector));
}

void View::setAnimationWillStartSelector(std::string selector)
{
    ViewAnimator::shared().setWillStartSelector(std::move(selector));
}

void View::setAnimationsEnabled(bool enabled)
{
    ViewAnimator::shared().setEnabled(enabled);
}

bool View::areAnimationsEnabled()
{
    return ViewAnimator::shared().isEnabled();
}

Rect View::presentationBounds() const
{
    if (!animationState_)
        return bounds_;
    return std::get<Rect>(ViewAnimator::shared().presentationValue(*this, AnimatedProperty::Bounds, bounds_));
}

Point View::presentationCenter() const
{
    if (!animationState_)
        return center_;
    return std::get<Point>(ViewAnimator::shared().presentationValue(*this, AnimatedProperty::Center, center_));
}

AffineTransform View::presentationTransform() const
{
    if (!animationState_)
        return transform_;
    return std::get<AffineTransform>(
        ViewAnimator::shared().presentationValue(*this, AnimatedProperty::Transform, transform_));
}

double View::presentationAlpha() const
{
    if (!animationState_)
        return alpha_;
    return std::get<double>(ViewAnimator::shared().presentationValue(*this, AnimatedProperty::Alpha, alpha_));
}

bool View::hasRunningAnimations() const
{
    return animationState_ && ViewAnimator::shared().hasRunningAnimations(*this);
}

// Dump -----------------------------------------------------------------------------------

void View::dumpProperties(nlohmann::json& json) const
{
    Rect f = frame();
    json["class"] = std::string(className());
    json["frame"] = { rounded(f.x()), rounded(f.y()), rounded(f.width()), rounded(f.height()) };
    json["bounds"] = { rounded(bounds_.x()), rounded(bounds_.y()), rounded(bounds_.width()),
        rounded(bounds_.height()) };
    json["center"] = { rounded(center_.x), rounded(center_.y) };
    const auto& t = transform_;
    json["transform"] = { rounded(t.a), rounded(t.b), rounded(t.c), rounded(t.d), rounded(t.tx), rounded(t.ty) };
    json["alpha"] = rounded(alpha_);
    json["hidden"] = hidden_;
    json["userInteractionEnabled"] = userInteractionEnabled_;
    json["tag"] = tag_;
    if (!outletName_.empty())
        json["outlet"] = outletName_;
}

nlohmann::json View::dumpTree() const
{
    nlohmann::json json = nlohmann::json::object();
    dumpProperties(json);
    auto children = nlohmann::json::array();
    for (const auto& child : subviews_)
        children.push_back(child->dumpTree());
    json["subviews"] = std::move(children);
    return json;
}

}
