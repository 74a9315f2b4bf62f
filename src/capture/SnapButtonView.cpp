#include "capture/SnapButtonView.h"

#include "capture/SnapButtonViewDelegate.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Label.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace lumivane {

namespace {

// The delayed ring display's name, by which the run loop cancels it.
constexpr const char* showTouchRingSelector = "showTouchRing";

// The ring's pale blue, for fill and stroke.
constexpr kit::Color touchRingColor { 0.0, 0.68, 0.94, 0.2 };

}

const kit::ObjectClass& SnapButtonView::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<SnapButtonView>(
        "SnapButtonView", kit::Button::staticObjectClass())
                                              .selector(showTouchRingSelector, &SnapButtonView::showTouchRing)
                                              .selector("lengthenView", &SnapButtonView::lengthenView)
                                              .selector("shortenView", &SnapButtonView::shortenView)
                                              .selector("endZoom", &SnapButtonView::endZoom)
                                              // Not retained: the delegate outlives the interface file's views.
                                              .outlet("delegate", &SnapButtonView::delegate_)
                                              .factory([] { return SnapButtonView::create(); });
    return table;
}

std::shared_ptr<SnapButtonView> SnapButtonView::create(kit::Rect frame)
{
    return std::make_shared<SnapButtonView>(CreateToken {}, frame);
}

SnapButtonView::SnapButtonView(CreateToken, kit::Rect frame)
    : kit::Button(frame, kit::ButtonType::Custom)
{
    // The zoom needs every finger; the interface file cannot be relied on to say so.
    setMultipleTouchEnabled(true);
}

SnapButtonView::~SnapButtonView() = default;

void SnapButtonView::awakeFromNib()
{
    kit::Button::awakeFromNib();
    setMultipleTouchEnabled(true);

    touchDownPoint = {};
    snapEnabled = true;
    willSnap = false;
    touchRing = false;
    touchRingRadius = 35;
    zoomEnabled = true;
    zoomStarted = false;
    lastZoom = 1.0f;
    lastSeparation = 0;

    if (!zoomLabel) {
        auto label = kit::Label::create(zoomLabelFrame);
        label->setTextColor(kit::Color::whiteColor());
        label->setFont(kit::Font::systemFont(38));
        label->setBackgroundColor(kit::Color::fromWhite(0.0, 0.0));
        label->setHighlighted(true);
        label->setAlpha(0);
        label->setShadowOffset({ -3, -2 });
        label->setShadowColor(kit::Color::fromWhite(0.0, 0.8));
        zoomLabel = label.get();
        addSubview(std::move(label));
    }
    zoomLabel->setText(zoomText(lastZoom));

    setBackgroundColor(kit::Color::fromWhite(0.5, 0.5));
}

void SnapButtonView::setTouchRingSize(int size)
{
    switch (size) {
    case 1:
        touchRingRadius = 50;
        break;
    case 2:
        touchRingRadius = 65;
        break;
    default:
        touchRingRadius = 35;
        break;
    }
}

void SnapButtonView::setZoomEnabled(bool enabled)
{
    zoomEnabled = enabled;
}

void SnapButtonView::lengthenView()
{
    setFrame({ 0, 0, 320, 427 });
}

void SnapButtonView::shortenView()
{
    setFrame({ 0, 0, 320, 340 });
}

void SnapButtonView::showTouchRing()
{
    touchRing = true;
    setNeedsDisplay();
}

void SnapButtonView::setShowZoomLabel(bool show)
{
    if (!zoomLabel)
        return;
    if (show) {
        bringSubviewToFront(zoomLabel);
        zoomLabel->setAlpha(1);
        return;
    }
    kit::View::beginAnimations();
    kit::View::setAnimationDelay(kit::Seconds(0.5));
    kit::View::setAnimationDuration(kit::Seconds(0.2));
    kit::View::setAnimationDelegate(this);
    zoomLabel->setAlpha(0);
    kit::View::commitAnimations();
}

std::string SnapButtonView::zoomText(float factor)
{
    char text[48];
    std::snprintf(text, sizeof text, "x %.2f", double(factor));
    return text;
}

void SnapButtonView::updateZoomText(float factor)
{
    if (!zoomLabel)
        return;
    zoomLabel->setText(zoomText(factor));
    setNeedsDisplayInRect(zoomLabel->frame());
}

float SnapButtonView::calculateDistanceFromPoint(kit::Point from, kit::Point to)
{
    float dx = float(to.x) - float(from.x);
    float dy = float(to.y) - float(from.y);
    double sum = double(dx) * double(dx) + double(dy) * double(dy);
    return float(std::sqrt(sum));
}

float SnapButtonView::calculateChangeSpeed(float zoom)
{
    double z = zoom;
    return float((z - 0.75) * (-0.2) * (z - 3.25));
}

bool SnapButtonView::delegateAllowsSnap() const
{
    return delegate_ && delegate_->snapEnabled();
}

void SnapButtonView::cancelDelayedRequests()
{
    kit::RunLoop::main().cancelPreviousPerformRequests(*this);
}

void SnapButtonView::requestTouchRing()
{
    // The request keeps the button alive until it fires or is cancelled.
    auto self = std::static_pointer_cast<SnapButtonView>(shared_from_this());
    kit::RunLoop::main().perform(*this, showTouchRingSelector, touchRingDelay, [self] { self->showTouchRing(); });
}

void SnapButtonView::clearTouchRing()
{
    if (!touchRing)
        return;
    touchRing = false;
    setNeedsDisplay();
}

bool SnapButtonView::firstTwoTouches(const kit::Event& event, kit::Point& a, kit::Point& b) const
{
    auto& touches = event.allTouches();
    if (touches.size() < 2)
        return false;
    a = touches[0]->locationInView(this);
    b = touches[1]->locationInView(this);
    return true;
}

void SnapButtonView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event)
{
    size_t count = event.allTouches().size();
    if (count == 1) {
        if (!touches.empty())
            touchDownPoint = touches.front()->locationInView(this);
        if (delegateAllowsSnap()) {
            willSnap = true;
            requestTouchRing();
        }
        return;
    }
    if (count == 2) {
        snapEnabled = false;
        cancelDelayedRequests();
        clearTouchRing();
        kit::Point a, b;
        if (!firstTwoTouches(event, a, b))
            return;
        if (delegateAllowsSnap() && zoomEnabled) {
            zoomStarted = true;
            lastSeparation = calculateDistanceFromPoint(a, b);
            setShowZoomLabel(true);
            updateZoomText(lastZoom);
        }
        return;
    }
    if (count > 2) {
        snapEnabled = false;
        endZoom();
        cancelDelayedRequests();
    }
}

void SnapButtonView::touchesMoved(const kit::TouchSet& touches, const kit::Event& event)
{
    size_t count = event.allTouches().size();
    if (count == 1) {
        if (!delegateAllowsSnap() || touches.empty())
            return;
        kit::Point location = touches.front()->locationInView(this);
        float dx = float(location.x) - float(touchDownPoint.x);
        float dy = float(location.y) - float(touchDownPoint.y);
        if (dx * dx + dy * dy > float(touchRingRadius * touchRingRadius)) {
            willSnap = false;
            cancelDelayedRequests();
            clearTouchRing();
        }
        return;
    }
    if (count == 2) {
        clearTouchRing();
        kit::Point a, b;
        if (!firstTwoTouches(event, a, b))
            return;
        if (!delegateAllowsSnap() || !zoomEnabled || !zoomStarted)
            return;
        float d = std::fabs(std::trunc(calculateDistanceFromPoint(a, b)));
        float s = calculateChangeSpeed(lastZoom);
        lastZoom = lastZoom + s * (d - lastSeparation) / 50;
        lastSeparation = d;
        delegate_->updateZoom(lastZoom, false);
        updateZoomText(lastZoom);
        return;
    }
    if (count > 2) {
        clearTouchRing();
        endZoom();
    }
}

void SnapButtonView::touchesEnded(const kit::TouchSet&, const kit::Event& event)
{
    size_t count = event.allTouches().size();
    if (count == 1) {
        cancelDelayedRequests();
        clearTouchRing();
        if (!snapEnabled) {
            // A multi-finger touch came before: this release only re-arms.
            snapEnabled = true;
            return;
        }
        if (delegateAllowsSnap() && willSnap)
            delegate_->performCapture();
        return;
    }
    if (count == 2)
        endZoom();
}

void SnapButtonView::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event)
{
    cancelDelayedRequests();
    clearTouchRing();
    if (zoomStarted)
        endZoom();
    // Once every finger of the sequence has been taken away, the next press starts afresh;
    // a cancelled press is never shot later.
    if (touches.size() >= event.allTouches().size()) {
        willSnap = false;
        snapEnabled = true;
    }
}

void SnapButtonView::endZoom()
{
    if (!delegateAllowsSnap() || !zoomEnabled)
        return;
    if (lastZoom < 1.0f) {
        delegate_->updateZoom(1.0f, true);
        lastZoom = 1.0f;
    } else if (lastZoom > 3.0f) {
        delegate_->updateZoom(3.0f, true);
        lastZoom = 3.0f;
    } else {
        delegate_->updateZoom(lastZoom, false);
    }
    updateZoomText(lastZoom);
    setShowZoomLabel(false);
    zoomStarted = false;
}

void SnapButtonView::drawRect(kit::GraphicsContext& context, kit::Rect rect)
{
    context.clearRect(rect);
    if (!touchRing)
        return;
    context.setFillColor(touchRingColor);
    context.setStrokeColor(touchRingColor);
    context.setLineWidth(2);
    context.beginPath();
    context.addArc(touchDownPoint.x, touchDownPoint.y, touchRingRadius, 0, 2 * std::numbers::pi, false);
    context.fillPath();
}

void SnapButtonView::dumpProperties(nlohmann::json& json) const
{
    kit::Button::dumpProperties(json);
    json["zoom"] = lastZoom;
    json["touchRing"] = touchRing;
    json["touchRingRadius"] = touchRingRadius;
    json["zoomEnabled"] = zoomEnabled;
    json["zoomStarted"] = zoomStarted;
    json["willSnap"] = willSnap;
    json["snapEnabled"] = snapEnabled;
}

}
