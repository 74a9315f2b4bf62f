#include "kit/ui/NavigationBar.h"

#include "kit/foundation/RunLoop.h"
#include "kit/graphics/GraphicsContext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr const char* FinishSelector = "finishNavigationTransition";
constexpr double ButtonPadding = 10; // between a bar button's edge and its title
constexpr double MinimumButtonWidth = 32;
constexpr double TitleFontSize = 20;
constexpr double ButtonFontSize = 12;
constexpr double ButtonHitSlop = 6; // horizontal, beyond a bar button's frame

Color mix(Color a, Color b, double t)
{
    return { a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
        a.alpha + (b.alpha - a.alpha) * t };
}

// A bar button: a bordered rounded rectangle in the bar's colours with a small bold title.
class BarButtonView final : public Button {
public:
    BarButtonView()
    {
        setFont(Font::boldSystemFont(ButtonFontSize));
        setTitleColor(Color::whiteColor(), ControlState::Normal);
        setTitleColor(Color::fromWhite(1, 0.5), ControlState::Disabled);
        setTitleShadowColor(Color::fromWhite(0, 0.5), ControlState::Normal);
        setTitleShadowOffset({ 0, -1 });
    }

    BarButtonItemStyle style { BarButtonItemStyle::Bordered };

    void drawRect(GraphicsContext& context, Rect) override
    {
        BarStyle barStyle = BarStyle::Default;
        if (auto* bar = dynamic_cast<NavigationBar*>(superview()))
            barStyle = bar->barStyle();
        drawBarButtonBackground(context, bounds(), isHighlighted(), barStyle, style);
        drawContent(context);
    }
};

}

void drawBarButtonBackground(
    GraphicsContext& context, Rect bounds, bool highlighted, BarStyle barStyle, BarButtonItemStyle style)
{
    Color fill { 0.35, 0.45, 0.60, 1 }, pressed { 0.22, 0.30, 0.43, 1 }, border { 0.20, 0.25, 0.33, 1 };
    if (style == BarButtonItemStyle::Done) {
        fill = { 0.16, 0.36, 0.78, 1 };
        pressed = { 0.10, 0.24, 0.58, 1 };
        border = { 0.08, 0.16, 0.38, 1 };
    } else if (barStyle != BarStyle::Default) {
        fill = Color::fromWhite(0.22, 1);
        pressed = Color::fromWhite(0.08, 1);
        border = Color::fromWhite(0.04, 1);
    }
    Rect rect = bounds.insetBy(0.5, 0.5);
    context.saveGState();
    Button::addRoundedRectPath(context, rect, 5);
    context.setFillColor(highlighted ? pressed : fill);
    context.fillPath();
    // A faint gloss on the upper half.
    Button::addRoundedRectPath(context, rect, 5);
    context.clip();
    context.setFillColor(Color::fromWhite(1, highlighted ? 0.05 : 0.12));
    context.fillRect({ rect.x(), rect.y(), rect.width(), rect.height() / 2 });
    context.restoreGState();
    Button::addRoundedRectPath(context, rect, 5);
    context.setStrokeColor(border);
    context.setLineWidth(1);
    context.strokePath();
}

// BarButtonItem ---------------------------------------------------------------------------

std::shared_ptr<BarButtonItem> BarButtonItem::create(
    std::string title, BarButtonItemStyle style, Object* target, std::string action)
{
    return std::make_shared<BarButtonItem>(std::move(title), style, target, std::move(action));
}

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Object* target, std::string action)
    : title_(std::move(title))
    , style_(style)
    , target_(target)
    , action_(std::move(action))
{
}

BarButtonItem::~BarButtonItem() = default;

void BarButtonItem::setTitle(std::string title)
{
    if (title_ == title)
        return;
    title_ = std::move(title);
    viewNeedsUpdate();
}

void BarButtonItem::setStyle(BarButtonItemStyle style)
{
    style_ = style;
    viewNeedsUpdate();
}

void BarButtonItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    viewNeedsUpdate();
}

void BarButtonItem::setTag(int tag)
{
    tag_ = tag;
    viewNeedsUpdate();
}

void BarButtonItem::setWidth(double width)
{
    width_ = std::max(0.0, width);
    viewNeedsUpdate();
}

void BarButtonItem::setOutletName(std::string name)
{
    outletName_ = std::move(name);
    viewNeedsUpdate();
}

void BarButtonItem::sendAction()
{
    if (!enabled_)
        return;
    auto keepAlive = weak_from_this().lock();
    if (handler_)
        handler_(*this);
    if (target_ && !action_.empty())
        target_->invokeSelector(action_, this);
}

void BarButtonItem::viewNeedsUpdate()
{
    auto button = view_.lock();
    if (!button)
        return;
    button->setTitle(title_, ControlState::Normal);
    button->setEnabled(enabled_);
    button->setOutletName(outletName_);
    button->setTag(tag_);
    if (auto* barButton = dynamic_cast<BarButtonView*>(button.get()))
        barButton->style = style_;
    button->setNeedsDisplay();
    if (auto* bar = dynamic_cast<NavigationBar*>(button->superview()))
        bar->layoutItems();
}

// NavigationItem --------------------------------------------------------------------------

std::shared_ptr<NavigationItem> NavigationItem::create(std::string title)
{
    return std::make_shared<NavigationItem>(std::move(title));
}

NavigationItem::NavigationItem(std::string title)
    : title_(std::move(title))
{
}

NavigationItem::~NavigationItem() = default;

void NavigationItem::setTitle(std::string title)
{
    title_ = std::move(title);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    backBarButtonItem_ = std::move(item);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    leftBarButtonItem_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    rightBarButtonItem_ = std::move(item);
    changed();
}

void NavigationItem::changed()
{
    if (bar_)
        bar_->itemDidChange(this);
}

// NavigationBar ---------------------------------------------------------------------------

std::vector<View*> NavigationBar::ItemViews::all() const
{
    std::vector<View*> views;
    for (View* view :
        { static_cast<View*>(title.get()), static_cast<View*>(left.get()), static_cast<View*>(right.get()) }) {
        if (view)
            views.push_back(view);
    }
    return views;
}

std::shared_ptr<NavigationBar> NavigationBar::create(Rect frame)
{
    return std::make_shared<NavigationBar>(frame);
}

NavigationBar::NavigationBar(Rect frame)
    : View(frame)
{
}

NavigationBar::~NavigationBar()
{
    // A scheduled finish retains a shared-owned bar: such a bar only goes when the run loop
    // drops the request, and must not call back into it then. One that is not shared-owned
    // cancels its request.
    if (finishScheduled_ && !finishRetainsBar_)
        RunLoop::main().cancelPreviousPerformRequests(*this, FinishSelector);
    for (auto& item : items_)
        release(item);
}

void NavigationBar::setBarStyle(BarStyle style)
{
    barStyle_ = style;
    opaque_ = style != BarStyle::BlackTranslucent;
    setNeedsDisplay();
    for (View* view : current_.all())
        view->setNeedsDisplay();
}

void NavigationBar::adopt(const std::shared_ptr<NavigationItem>& item)
{
    item->bar_ = this;
}

void NavigationBar::release(const std::shared_ptr<NavigationItem>& item)
{
    if (item->bar_ == this)
        item->bar_ = nullptr;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const
{
    return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const
{
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated)
{
    std::erase(items, nullptr);
    for (auto& item : items_)
        release(item);
    items_ = std::move(items);
    for (auto& item : items_)
        adopt(item);
    showTopItem(Motion::Push, animated);
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated)
{
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end())
        return;
    adopt(item);
    items_.push_back(std::move(item));
    showTopItem(Motion::Push, animated);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool animated)
{
    if (items_.size() < 2)
        return nullptr;
    auto popped = items_.back();
    items_.pop_back();
    release(popped);
    showTopItem(Motion::Pop, animated);
    return popped;
}

void NavigationBar::itemDidChange(NavigationItem* item)
{
    if (current_.item.get() != item)
        return;
    // Rebuild the shown item's views in place, without animation.
    removeViews(current_);
    current_ = makeViews(topItem());
    layout(current_);
}

std::shared_ptr<Button> NavigationBar::makeButton(const std::shared_ptr<BarButtonItem>& item)
{
    if (!item)
        return nullptr;
    auto button = std::make_shared<BarButtonView>();
    button->style = item->style();
    button->setTitle(item->title(), ControlState::Normal);
    button->setEnabled(item->isEnabled());
    button->setTag(item->tag());
    button->setOutletName(item->outletName());
    std::weak_ptr<BarButtonItem> weakItem = item;
    button->addAction(
        [weakItem](Control&) {
            if (auto item = weakItem.lock())
                item->sendAction();
        },
        ControlEvent::TouchUpInside);
    item->view_ = button;
    return button;
}

NavigationBar::ItemViews NavigationBar::makeViews(const std::shared_ptr<NavigationItem>& item)
{
    ItemViews views;
    if (!item)
        return views;
    views.item = item;
    views.title = Label::create();
    views.title->setBackgroundColor(Color::clearColor());
    views.title->setOpaque(false);
    views.title->setFont(Font::boldSystemFont(TitleFontSize));
    views.title->setTextColor(Color::whiteColor());
    views.title->setTextAlignment(TextAlignment::Center);
    views.title->setShadowColor(Color::fromWhite(0, 0.5));
    views.title->setShadowOffset({ 0, -1 });
    views.title->setText(item->title());
    views.left = makeButton(item->leftBarButtonItem());
    views.right = makeButton(item->rightBarButtonItem());
    for (View* view : views.all())
        addSubview(view->sharedView());
    return views;
}

void NavigationBar::removeViews(ItemViews& views)
{
    for (View* view : views.all())
        view->removeFromSuperview();
    views = {};
}

void NavigationBar::layout(ItemViews& views)
{
    Rect b = bounds();
    double y = b.y() + (b.height() - ButtonHeight) / 2;
    double leftEdge = b.x() + EdgeMargin;
    double rightEdge = b.maxX() - EdgeMargin;
    auto buttonWidth = [&](const std::shared_ptr<Button>& button, const std::shared_ptr<BarButtonItem>& item) {
        if (item && item->width() > 0)
            return item->width();
        double text = GraphicsContext::measureText(button->titleForState(ControlState::Normal), button->font()).width;
        return std::clamp(std::ceil(text) + 2 * ButtonPadding, MinimumButtonWidth,
            std::max(MinimumButtonWidth, b.width() / 2 - 2 * EdgeMargin));
    };
    if (views.left) {
        double width = buttonWidth(views.left, views.item->leftBarButtonItem());
        views.left->setFrame({ leftEdge, y, width, ButtonHeight });
        leftEdge += width + EdgeMargin;
    }
    if (views.right) {
        double width = buttonWidth(views.right, views.item->rightBarButtonItem());
        views.right->setFrame({ rightEdge - width, y, width, ButtonHeight });
        rightEdge -= width + EdgeMargin;
    }
    if (views.title) {
        // Centred in the bar when there is room, else pushed into the space between buttons.
        double space = std::max(0.0, rightEdge - leftEdge);
        double width = std::min(
            space, std::ceil(GraphicsContext::measureText(views.title->text(), views.title->font()).width) + 2);
        double x = std::clamp(b.midX() - width / 2, leftEdge, std::max(leftEdge, rightEdge - width));
        views.title->setFrame({ x, b.y(), width, b.height() });
    }
}

void NavigationBar::layoutItems()
{
    laidOutSize_ = bounds().size;
    layout(current_);
}

void NavigationBar::ensureLayout()
{
    if (bounds().size != laidOutSize_)
        layoutItems();
}

void NavigationBar::showTopItem(Motion motion, bool animated)
{
    // A transition still running completes at once.
    if (finishScheduled_) {
        RunLoop::main().cancelPreviousPerformRequests(*this, FinishSelector);
        finishScheduled_ = false;
    }
    finishTransition();

    ItemViews old = std::move(current_);
    current_ = makeViews(topItem());
    layoutItems();

    bool animate = animated && motion != Motion::None && old.item && current_.item && View::areAnimationsEnabled();
    if (!animate) {
        removeViews(old);
        return;
    }

    double shift = bounds().width() / 2 * (motion == Motion::Push ? 1 : -1);
    Point titleCenter = current_.title->center();
    current_.title->setCenter({ titleCenter.x + shift, titleCenter.y });
    for (View* view : current_.all())
        view->setAlpha(0);
    for (View* view : old.all())
        view->setUserInteractionEnabled(false);

    View::beginAnimations("NavigationBarTransition");
    View::setAnimationDuration(TransitionDuration);
    View::setAnimationCurve(AnimationCurve::EaseInOut);
    View::setAnimationBeginsFromCurrentState(true);
    current_.title->setCenter(titleCenter);
    for (View* view : current_.all())
        view->setAlpha(1);
    if (old.title) {
        Point oldCenter = old.title->center();
        old.title->setCenter({ oldCenter.x - shift, oldCenter.y });
    }
    for (View* view : old.all())
        view->setAlpha(0);
    View::commitAnimations();

    outgoing_.push_back(std::move(old));
    finishScheduled_ = true;
    finishRetainsBar_ = !weak_from_this().expired();
    RunLoop::main().perform(*this, FinishSelector, TransitionDuration, [this] {
        finishScheduled_ = false;
        finishTransition();
    });
}

void NavigationBar::finishTransition()
{
    for (auto& views : outgoing_)
        removeViews(views);
    outgoing_.clear();
}

View* NavigationBar::hitTest(Point point, const Event* event)
{
    ensureLayout();
    View* hit = View::hitTest(point, event);
    if (hit != this)
        return hit;
    // A touch beside a bar button, anywhere in the bar's height, still takes the button.
    for (auto& button : { current_.left, current_.right }) {
        if (!button || !button->isEnabled() || button->isHidden() || !button->isUserInteractionEnabled())
            continue;
        Rect area = button->frame().insetBy(-ButtonHitSlop, 0);
        if (point.x >= area.minX() && point.x < area.maxX())
            return button.get();
    }
    return hit;
}

void NavigationBar::drawRect(GraphicsContext& context, Rect)
{
    ensureLayout();
    Rect b = bounds();
    Color top { 0.69, 0.74, 0.80, 1 }, bottom { 0.43, 0.52, 0.63, 1 };
    Color highlight { 0.80, 0.84, 0.89, 1 }, edge { 0.17, 0.21, 0.27, 1 };
    if (barStyle_ != BarStyle::Default) {
        double alpha = barStyle_ == BarStyle::BlackTranslucent ? 0.75 : 1;
        top = Color::fromWhite(0.30, alpha);
        bottom = Color::fromWhite(0.06, alpha);
        highlight = Color::fromWhite(0.42, alpha);
        edge = Color::fromWhite(0, alpha);
    }
    // A vertical gradient in one-point bands.
    int bands = std::max(1, int(std::ceil(b.height())));
    for (int i = 0; i < bands; ++i) {
        double y = b.y() + i;
        double height = std::min(1.0, b.maxY() - y);
        context.setFillColor(mix(top, bottom, bands > 1 ? double(i) / (bands - 1) : 0));
        context.fillRect({ b.x(), y, b.width(), height });
    }
    context.setFillColor(highlight);
    context.fillRect({ b.x(), b.y(), b.width(), 1 });
    context.setFillColor(edge);
    context.fillRect({ b.x(), b.maxY() - 1, b.width(), 1 });
}

void NavigationBar::dumpProperties(nlohmann::json& json) const
{
    const_cast<NavigationBar*>(this)->ensureLayout();
    View::dumpProperties(json);
    auto titles = nlohmann::json::array();
    for (auto& item : items_)
        titles.push_back(item->title());
    json["items"] = titles;
    json["barStyle"] = int(barStyle_);
}

const ObjectClass& BarButtonItem::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<BarButtonItem>("UIBarButtonItem").factory([] {
        return BarButtonItem::create();
    });
    return table;
}

const ObjectClass& NavigationItem::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<NavigationItem>("UINavigationItem").factory([] {
        return NavigationItem::create();
    });
    return table;
}

const ObjectClass& NavigationBar::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<NavigationBar>("UINavigationBar", View::staticObjectClass())
                                         .factory([] { return NavigationBar::create(); });
    return table;
}

}
