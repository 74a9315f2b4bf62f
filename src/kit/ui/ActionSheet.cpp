#include "kit/ui/ActionSheet.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr const char* DismissSelector = "finishActionSheetDismissal";

// Sheet geometry.
constexpr double SheetMargin = 20; // left and right of the buttons
constexpr double SheetPadding = 8; // above and below the contents
constexpr double SheetSpacing = 8; // between the title and the buttons, and between buttons
constexpr double SheetButtonHeight = 44;
constexpr double SheetTightPadding = 4; // when a set frame is too small for the full spacing
constexpr double SheetMinimumButtonHeight = 20;

// Alert geometry.
constexpr double AlertWidth = 284;
constexpr double AlertPadding = 16;
constexpr double AlertButtonInset = 11;
constexpr double AlertButtonHeight = 43;
constexpr double AlertSpacing = 8;

Font sheetTitleFont()
{
    return Font::systemFont(14);
}
Font alertTitleFont()
{
    return Font::boldSystemFont(18);
}
Font alertBodyFont()
{
    return Font::systemFont(15);
}

bool isDark(ActionSheetStyle style)
{
    return style == ActionSheetStyle::BlackOpaque || style == ActionSheetStyle::BlackTranslucent;
}

// Keeps the touches that land on it, so that the view under a shown sheet gets none.
class DimmingView final : public View {
public:
    void touchesBegan(const TouchSet&, const Event&) override { }
    void touchesMoved(const TouchSet&, const Event&) override { }
    void touchesEnded(const TouchSet&, const Event&) override { }
    void touchesCancelled(const TouchSet&, const Event&) override { }
};

enum class Role { Normal, Cancel, Destructive, Default };

class SheetButtonView final : public Button {
public:
    SheetButtonView(Role role, ActionSheetStyle style, bool alert)
        : role_(role)
        , style_(style)
        , alert_(alert)
    {
        if (alert) {
            setFont(role == Role::Default ? Font::boldSystemFont(17) : Font::systemFont(17));
            setTitleColor(Color::whiteColor(), ControlState::Normal);
            setTitleShadowColor(Color::fromWhite(0, 0.5), ControlState::Normal);
            setTitleShadowOffset({ 0, -1 });
            return;
        }
        setFont(Font::boldSystemFont(19));
        bool lightTitle = role != Role::Normal || isDark(style);
        setTitleColor(lightTitle ? Color::whiteColor() : Color::fromWhite(0.1, 1), ControlState::Normal);
        setTitleColor(Color::whiteColor(), ControlState::Highlighted);
    }

    void drawRect(GraphicsContext& context, Rect) override
    {
        Rect rect = bounds().insetBy(0.5, 0.5);
        Color fill, border;
        if (alert_) {
            double white = isHighlighted() ? 0.45 : role_ == Role::Default ? 0.32 : 0.18;
            fill = Color::fromWhite(1, white);
            border = Color::fromWhite(1, 0.5);
        } else if (isHighlighted()) {
            fill = { 0.16, 0.42, 0.91, 1 };
            border = { 0.08, 0.22, 0.55, 1 };
        } else if (role_ == Role::Destructive) {
            fill = { 0.82, 0.13, 0.13, 1 };
            border = { 0.45, 0.05, 0.05, 1 };
        } else if (role_ == Role::Cancel) {
            fill = isDark(style_) ? Color::fromWhite(0.12, 1) : Color::fromWhite(0.33, 1);
            border = Color::fromWhite(0.05, 1);
        } else {
            fill = isDark(style_) ? Color::fromWhite(0.26, 1) : Color::whiteColor();
            border = isDark(style_) ? Color::fromWhite(0.05, 1) : Color::fromWhite(0.35, 1);
        }
        double radius = alert_ ? 6 : 8;
        addRoundedRectPath(context, rect, radius);
        context.setFillColor(fill);
        context.setStrokeColor(border);
        context.setLineWidth(1);
        context.fillAndStrokePath();
        drawContent(context);
    }

private:
    Role role_;
    ActionSheetStyle style_;
    bool alert_;
};

}

std::shared_ptr<ActionSheet> ActionSheet::create(Rect frame)
{
    return std::make_shared<ActionSheet>(frame);
}

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, ActionSheetDelegate* delegate,
    std::string cancelButtonTitle, std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
{
    return std::make_shared<ActionSheet>(std::move(title), delegate, std::move(cancelButtonTitle),
        std::move(destructiveButtonTitle), std::move(otherButtonTitles));
}

std::shared_ptr<ActionSheet> ActionSheet::createAlert(std::string title, std::vector<std::string> buttons,
    int defaultButtonIndex, ActionSheetDelegate* delegate, Object* context)
{
    return std::make_shared<ActionSheet>(std::move(title), std::move(buttons), defaultButtonIndex, delegate, context);
}

ActionSheet::ActionSheet(Rect frame)
    : View(frame)
{
    opaque_ = false;
}

ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate, std::string cancelButtonTitle,
    std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : ActionSheet(Rect {})
{
    title_ = std::move(title);
    delegate_ = delegate;
    if (!destructiveButtonTitle.empty())
        destructiveButtonIndex_ = addButtonWithTitle(std::move(destructiveButtonTitle));
    for (auto& other : otherButtonTitles)
        addButtonWithTitle(std::move(other));
    if (!cancelButtonTitle.empty())
        cancelButtonIndex_ = addButtonWithTitle(std::move(cancelButtonTitle));
}

ActionSheet::ActionSheet(std::string title, std::vector<std::string> buttons, int defaultButtonIndex,
    ActionSheetDelegate* delegate, Object* context)
    : ActionSheet(Rect {})
{
    alert_ = true;
    dimsBackground_ = true;
    title_ = std::move(title);
    delegate_ = delegate;
    context_ = context;
    for (auto& button : buttons)
        addButtonWithTitle(std::move(button));
    setDefaultButtonIndex(defaultButtonIndex);
}

// Only a shared-owned sheet can be shown, and a pending dismissal retains it: there is no
// request left to cancel when it goes.
ActionSheet::~ActionSheet() = default;

void ActionSheet::setTitle(std::string title)
{
    title_ = std::move(title);
    if (superview())
        layoutContents();
    setNeedsDisplay();
}

void ActionSheet::setBodyText(std::string text)
{
    bodyText_ = std::move(text);
    if (superview())
        layoutContents();
    setNeedsDisplay();
}

void ActionSheet::setActionSheetStyle(ActionSheetStyle style)
{
    style_ = style;
    if (superview())
        layoutContents();
    setNeedsDisplay();
}

int ActionSheet::addButtonWithTitle(std::string title)
{
    buttonTitles_.push_back(std::move(title));
    if (superview())
        layoutContents();
    return int(buttonTitles_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const
{
    if (index < 0 || index >= numberOfButtons())
        return {};
    return buttonTitles_[size_t(index)];
}

void ActionSheet::setCancelButtonIndex(int index)
{
    cancelButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    if (superview())
        layoutContents();
}

void ActionSheet::setDestructiveButtonIndex(int index)
{
    destructiveButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    if (superview())
        layoutContents();
}

void ActionSheet::setDefaultButtonIndex(int index)
{
    // Out of range (the about alert's index 1 of its single button) means no default button.
    defaultButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    if (superview())
        layoutContents();
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(int index) const
{
    if (index < 0 || size_t(index) >= buttons_.size())
        return nullptr;
    return buttons_[size_t(index)];
}

double ActionSheet::contentHeightForWidth(double width) const
{
    int n = numberOfButtons();
    if (alert_) {
        double inner = width - 2 * AlertPadding;
        double height = AlertPadding;
        if (!title_.empty())
            height += GraphicsContext::measureText(title_, alertTitleFont(), inner).height;
        if (!bodyText_.empty())
            height += AlertSpacing + GraphicsContext::measureText(bodyText_, alertBodyFont(), inner).height;
        height += AlertPadding;
        if (n == 2)
            height += AlertButtonHeight;
        else if (n > 0)
            height += n * AlertButtonHeight + (n - 1) * AlertSpacing;
        return std::ceil(height + AlertPadding);
    }
    double height = 2 * SheetPadding;
    if (!title_.empty())
        height += GraphicsContext::measureText(title_, sheetTitleFont(), width - 2 * SheetMargin).height + SheetSpacing;
    if (n > 0)
        height += n * SheetButtonHeight + (n - 1) * SheetSpacing;
    return std::ceil(height);
}

void ActionSheet::rebuildButtons()
{
    for (auto& button : buttons_)
        button->removeFromSuperview();
    buttons_.clear();
    std::weak_ptr<Object> weakSelf = weak_from_this();
    for (int i = 0; i < numberOfButtons(); ++i) {
        Role role = Role::Normal;
        if (i == cancelButtonIndex_)
            role = Role::Cancel;
        else if (i == destructiveButtonIndex_)
            role = Role::Destructive;
        else if (alert_ && i == defaultButtonIndex_)
            role = Role::Default;
        auto button = std::make_shared<SheetButtonView>(role, style_, alert_);
        button->setTitle(buttonTitles_[size_t(i)], ControlState::Normal);
        button->addAction(
            [weakSelf, i](Control&) {
                if (auto self = weakSelf.lock())
                    static_cast<ActionSheet&>(*self).clickButtonAtIndex(i);
            },
            ControlEvent::TouchUpInside);
        addSubview(button);
        buttons_.push_back(std::move(button));
    }
}

void ActionSheet::layoutContents()
{
    rebuildButtons();
    Rect b = bounds();
    int n = numberOfButtons();
    titleRect_ = {};
    bodyRect_ = {};

    if (alert_) {
        double inner = b.width() - 2 * AlertPadding;
        double y = b.y() + AlertPadding;
        if (!title_.empty()) {
            double height = GraphicsContext::measureText(title_, alertTitleFont(), inner).height;
            titleRect_ = { b.x() + AlertPadding, y, inner, height };
            y += height;
        }
        if (!bodyText_.empty()) {
            y += AlertSpacing;
            double height = GraphicsContext::measureText(bodyText_, alertBodyFont(), inner).height;
            bodyRect_ = { b.x() + AlertPadding, y, inner, height };
            y += height;
        }
        y += AlertPadding;
        double x = b.x() + AlertButtonInset;
        double width = b.width() - 2 * AlertButtonInset;
        if (n == 2) {
            double half = (width - AlertSpacing) / 2;
            buttons_[0]->setFrame({ x, y, half, AlertButtonHeight });
            buttons_[1]->setFrame({ x + half + AlertSpacing, y, half, AlertButtonHeight });
            return;
        }
        for (auto& button : buttons_) {
            button->setFrame({ x, y, width, AlertButtonHeight });
            y += AlertButtonHeight + AlertSpacing;
        }
        return;
    }

    double width = std::max(0.0, b.width() - 2 * SheetMargin);
    double titleHeight = title_.empty() ? 0 : GraphicsContext::measureText(title_, sheetTitleFont(), width).height;
    double titleBlock = title_.empty() ? 0 : titleHeight + SheetSpacing;
    double padding = SheetPadding, spacing = SheetSpacing, buttonHeight = SheetButtonHeight;
    double needed = 2 * padding + titleBlock + n * buttonHeight + std::max(0, n - 1) * spacing;
    if (n > 0 && b.height() < needed) {
        // A set frame smaller than the contents: tighten the spacing, then the buttons, and
        // centre what results.
        padding = spacing = SheetTightPadding;
        double room = b.height() - 2 * padding - titleBlock - (n - 1) * spacing;
        buttonHeight = std::clamp(room / n, SheetMinimumButtonHeight, SheetButtonHeight);
        double used = 2 * padding + titleBlock + n * buttonHeight + (n - 1) * spacing;
        padding += std::max(0.0, (b.height() - used) / 2);
    }
    double y = b.y() + padding;
    if (!title_.empty()) {
        titleRect_ = { b.x() + SheetMargin, y, width, titleHeight };
        y += titleBlock;
    }
    for (auto& button : buttons_) {
        button->setFrame({ b.x() + SheetMargin, y, width, buttonHeight });
        y += buttonHeight + spacing;
    }
}

void ActionSheet::cancelPendingDismissal()
{
    if (!dismissalPending_)
        return;
    RunLoop::main().cancelPreviousPerformRequests(*this, DismissSelector);
    dismissalPending_ = false;
}

void ActionSheet::showInView(View* view)
{
    show(view, true);
}

void ActionSheet::popupAlertAnimated(bool animated)
{
    popupAlertAnimated(animated, Window::keyWindow());
}

void ActionSheet::popupAlertAnimated(bool animated, View* view)
{
    show(view, animated);
}

void ActionSheet::show(View* view, bool animated)
{
    if (!view) {
        log("ActionSheet: no view to show the sheet in");
        return;
    }
    if (visible_)
        return;
    auto keepAlive = std::static_pointer_cast<View>(weak_from_this().lock());
    if (!keepAlive) {
        log("ActionSheet: a sheet must be owned by a shared_ptr to be shown");
        return;
    }
    bool wasDismissing = dismissalPending_;
    cancelPendingDismissal();
    if (wasDismissing) {
        // Brought back while leaving: start again from the beginning.
        if (dimmingView_)
            dimmingView_->removeFromSuperview();
        removeFromSuperview();
    }
    visible_ = true;
    dismissedIndex_ = -1;

    Rect area = view->bounds();
    Rect target;
    setAlpha(1);
    setTransform(AffineTransform::identity());
    if (alert_) {
        double width = std::min(AlertWidth, area.width());
        double height = contentHeightForWidth(width);
        target = { std::round(area.midX() - width / 2), std::round(area.midY() - height / 2), width, height };
    } else if (wasDismissing && !autoFrame_) {
        target = shownFrame_;
    } else if (autoFrame_ || bounds().isEmpty()) {
        autoFrame_ = true;
        double height = contentHeightForWidth(area.width());
        target = { area.x(), area.maxY() - height, area.width(), height };
    } else {
        target = frame();
        // A sheet slides up to the bottom edge of the view it is shown in: a set frame
        // that lies outside the view keeps its size but moves up into it, or its buttons
        // would be out of reach (a sheet placed for a taller page).
        if (target.maxY() > area.maxY() || target.minY() < area.minY())
            target.origin.y = area.maxY() - target.height();
    }
    shownFrame_ = target;
    setFrame(target);
    layoutContents();

    if (dimsBackground_) {
        if (!dimmingView_)
            dimmingView_ = std::make_shared<DimmingView>();
        dimmingView_->setFrame(area);
        dimmingView_->setBackgroundColor(Color::fromWhite(0, 0.45));
        dimmingView_->setOpaque(false);
        dimmingView_->setAlpha(1);
        view->addSubview(dimmingView_);
    } else if (dimmingView_) {
        dimmingView_->removeFromSuperview();
    }
    View* dimming = dimsBackground_ ? dimmingView_.get() : nullptr;
    view->addSubview(keepAlive);

    if (!animated || !View::areAnimationsEnabled())
        return;
    if (dimming)
        dimming->setAlpha(0);
    if (alert_) {
        setAlpha(0);
        setTransform(AffineTransform::makeScale(0.8, 0.8));
    } else {
        setFrame(target.offsetBy(0, area.maxY() - target.y()));
    }
    View::beginAnimations("ActionSheetShow");
    View::setAnimationDuration(animationDuration());
    View::setAnimationCurve(AnimationCurve::EaseOut);
    if (dimming)
        dimming->setAlpha(1);
    if (alert_) {
        setAlpha(1);
        setTransform(AffineTransform::identity());
    } else {
        setFrame(target);
    }
    View::commitAnimations();
}

void ActionSheet::dismissWithClickedButtonIndex(int buttonIndex, bool animated)
{
    if (!visible_)
        return;
    visible_ = false;
    dismissedIndex_ = buttonIndex;
    View* view = superview();
    if (!animated || !view || !View::areAnimationsEnabled()) {
        finishDismissal();
        return;
    }
    View::beginAnimations("ActionSheetDismiss");
    View::setAnimationDuration(animationDuration());
    View::setAnimationCurve(AnimationCurve::EaseIn);
    View::setAnimationBeginsFromCurrentState(true);
    if (dimmingView_ && dimmingView_->superview())
        dimmingView_->setAlpha(0);
    if (alert_)
        setAlpha(0);
    else
        setFrame(shownFrame_.offsetBy(0, view->bounds().maxY() - shownFrame_.y()));
    View::commitAnimations();
    dismissalPending_ = true;
    RunLoop::main().perform(*this, DismissSelector, animationDuration(), [this] {
        dismissalPending_ = false;
        finishDismissal();
    });
}

void ActionSheet::finishDismissal()
{
    auto keepAlive = weak_from_this().lock();
    if (dimmingView_) {
        dimmingView_->removeFromSuperview();
        dimmingView_->setAlpha(1);
    }
    removeFromSuperview();
    setAlpha(1);
    setTransform(AffineTransform::identity());
    if (!shownFrame_.isEmpty())
        setFrame(shownFrame_);
    if (delegate_)
        delegate_->actionSheetDidDismissWithButtonIndex(*this, dismissedIndex_);
}

void ActionSheet::clickButtonAtIndex(int index)
{
    if (!visible_ || index < 0 || index >= numberOfButtons())
        return;
    auto keepAlive = weak_from_this().lock();
    if (delegate_)
        delegate_->actionSheetClickedButtonAtIndex(*this, index);
    else
        dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::drawRect(GraphicsContext& context, Rect)
{
    Rect b = bounds();
    if (alert_) {
        Rect box = b.insetBy(1.5, 1.5);
        Button::addRoundedRectPath(context, box, 10);
        context.setFillColor(Color { 0.05, 0.13, 0.32, 0.92 });
        context.fillPath();
        // A gloss that fades out over the top 30 points.
        context.saveGState();
        Button::addRoundedRectPath(context, box, 10);
        context.clip();
        for (int band = 0; band < 30; ++band) {
            context.setFillColor(Color::fromWhite(1, 0.14 * (1 - band / 30.0)));
            context.fillRect({ box.x(), box.y() + band, box.width(), 1 });
        }
        context.restoreGState();
        Button::addRoundedRectPath(context, box, 10);
        context.setStrokeColor(Color::fromWhite(1, 0.9));
        context.setLineWidth(2);
        context.strokePath();
        Label::drawTextInRect(context, title_, titleRect_, alertTitleFont(), Color::whiteColor(), TextAlignment::Center,
            0, Color::fromWhite(0, 0.5), { 0, -1 });
        Label::drawTextInRect(
            context, bodyText_, bodyRect_, alertBodyFont(), Color::whiteColor(), TextAlignment::Center, 0);
        return;
    }
    Color fill { 0.45, 0.49, 0.56, 0.95 }, line { 0.75, 0.78, 0.83, 1 }, text = Color::fromWhite(0.15, 1);
    if (style_ == ActionSheetStyle::BlackTranslucent) {
        fill = Color::fromWhite(0, 0.75);
        line = Color::fromWhite(1, 0.25);
        text = Color::fromWhite(1, 0.85);
    } else if (style_ == ActionSheetStyle::BlackOpaque) {
        fill = Color::fromWhite(0.08, 1);
        line = Color::fromWhite(0.3, 1);
        text = Color::fromWhite(1, 0.85);
    }
    context.setFillColor(fill);
    context.fillRect(b);
    context.setFillColor(line);
    context.fillRect({ b.x(), b.y(), b.width(), 1 });
    Label::drawTextInRect(context, title_, titleRect_, sheetTitleFont(), text, TextAlignment::Center, 0);
}

void ActionSheet::dumpProperties(nlohmann::json& json) const
{
    View::dumpProperties(json);
    json["title"] = title_;
    if (alert_)
        json["bodyText"] = bodyText_;
    json["buttons"] = buttonTitles_;
    json["cancelButtonIndex"] = cancelButtonIndex_;
    json["destructiveButtonIndex"] = destructiveButtonIndex_;
    json["style"] = alert_ ? "alert" : "sheet";
    json["visible"] = visible_;
}

}
