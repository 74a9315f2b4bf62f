#include "kit/ui/PageControl.h"

#include "kit/graphics/GraphicsContext.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kit {

std::shared_ptr<PageControl> PageControl::create(Rect frame)
{
    return std::make_shared<PageControl>(frame);
}

PageControl::PageControl(Rect frame)
    : Control(frame)
{
    opaque_ = false;
}

PageControl::~PageControl() = default;

void PageControl::setNumberOfPages(int pages)
{
    pages = std::max(0, pages);
    if (pages == numberOfPages_)
        return;
    numberOfPages_ = pages;
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, pages - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page)
{
    page = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    if (page == currentPage_)
        return;
    currentPage_ = page;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides)
{
    if (hides == hidesForSinglePage_)
        return;
    hidesForSinglePage_ = hides;
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages)
{
    if (pages <= 0)
        return { 0, 0 };
    return { pages * DotDiameter + (pages - 1) * DotSpacing, DotDiameter };
}

Rect PageControl::dotRect(int page) const
{
    Size row = sizeForNumberOfPages(numberOfPages_);
    Rect b = bounds();
    double x = b.midX() - row.width / 2 + page * (DotDiameter + DotSpacing);
    return { x, b.midY() - DotDiameter / 2, DotDiameter, DotDiameter };
}

void PageControl::touchesEnded(const TouchSet& touches, const Event& event)
{
    // The step is taken before the control reports the release, so that TouchUpInside
    // targets already see the new page.
    bool changed = false;
    if (isTracking() && isShowingDots() && !touches.empty()) {
        Point p = touches.front()->locationInView(this);
        if (isPointWithinTrackingArea(p)) {
            int old = currentPage_;
            setCurrentPage(p.x < bounds().midX() ? currentPage_ - 1 : currentPage_ + 1);
            changed = currentPage_ != old;
        }
    }
    auto keepAlive = weak_from_this().lock();
    Control::touchesEnded(touches, event);
    if (changed)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void PageControl::drawRect(GraphicsContext& context, Rect)
{
    if (!isShowingDots())
        return;
    for (int page = 0; page < numberOfPages_; ++page) {
        context.setFillColor(Color::whiteColor().withAlpha(page == currentPage_ ? 1.0 : 0.3));
        context.beginPath();
        context.addEllipseInRect(dotRect(page));
        context.fillPath();
    }
}

void PageControl::dumpProperties(nlohmann::json& json) const
{
    Control::dumpProperties(json);
    json["numberOfPages"] = numberOfPages_;
    json["currentPage"] = currentPage_;
}

const ObjectClass& PageControl::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<PageControl>("UIPageControl", Control::staticObjectClass())
                                         .factory([] { return PageControl::create(); });
    return table;
}

}
