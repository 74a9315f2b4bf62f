#include "quickview/ThumbnailView.h"

#include "kit/foundation/Object.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/ImageView.h"
#include "quickview/ThumbnailViewDelegate.h"
#include "quickview/ThumbnailViewManager.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace lumivane {

using kit::Point;
using kit::RunLoop;
using kit::View;

std::shared_ptr<ThumbnailView> ThumbnailView::create(
    kit::Rect frame, kit::ImageRef image, ThumbnailViewDelegate* delegate, int index)
{
    return std::make_shared<ThumbnailView>(frame, std::move(image), delegate, index);
}

ThumbnailView::ThumbnailView(kit::Rect frame, kit::ImageRef image, ThumbnailViewDelegate* delegate, int index)
    : View(frame)
    , imageIndex_(index)
    , delegate(delegate)
{
    auto picture = kit::ImageView::create(std::move(image));
    picture->setFrame({ margin, margin, frame.width() - 2 * margin, frame.height() - 2 * margin });
    picture->setBackgroundColor(kit::Color::blackColor());
    ui = picture.get();
    addSubview(std::move(picture));
    setBackgroundColor(kit::Color::clearColor());
    setAlpha(1.0);
    setOpaque(false);
}

// A pending enlargement keeps the (shared-owned) view alive, so none is left when it goes.
ThumbnailView::~ThumbnailView() = default;

void ThumbnailView::setActive(bool active)
{
    activeFlag = active;
    if (active)
        return;
    RunLoop::main().cancelPreviousPerformRequests(*this);
    shrink();
}

void ThumbnailView::blowup()
{
    if (!manager)
        return;
    if (auto* parent = superview())
        parent->bringSubviewToFront(this);
    View::beginAnimations("blowup");
    View::setAnimationDuration(blowupDuration);
    View::setAnimationBeginsFromCurrentState(true);
    setTransform(manager->fullTransform());
    setCenter(manager->fullCenter());
    View::commitAnimations();
}

void ThumbnailView::shrink()
{
    if (!manager)
        return;
    View::beginAnimations("shrink");
    View::setAnimationDuration(shrinkDuration);
    View::setAnimationBeginsFromCurrentState(true);
    View::setAnimationDelegate(dynamic_cast<kit::Object*>(manager));
    View::setAnimationDidStopSelector("restoreOrder");
    setTransform(manager->smallTransform());
    setCenter(manager->smallCenterForPreview(this));
    View::commitAnimations();
}

void ThumbnailView::testForDelete(Point liftPoint)
{
    if (dragging && std::abs(liftPoint.x - touchDownPoint.x) > deleteDistance && delegate)
        delegate->showDelete();
}

void ThumbnailView::drawRect(kit::GraphicsContext& context, kit::Rect)
{
    kit::Rect r = ui->frame().insetBy(-4, -4);
    context.saveGState();
    context.setShadow({ 0, 0 }, 4);
    context.setFillColor(0.5, 0.5, 0.5, 0.7);
    context.beginPath();
    context.moveToPoint(r.minX(), r.midY());
    context.addArcToPoint(r.minX(), r.minY(), r.maxX(), r.minY(), 5);
    context.addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.maxY(), 5);
    context.addArcToPoint(r.maxX(), r.maxY(), r.minX(), r.maxY(), 5);
    context.addArcToPoint(r.minX(), r.maxY(), r.minX(), r.minY(), 5);
    context.closePath();
    context.fillPath();
    context.restoreGState();
}

bool ThumbnailView::acceptsTouches() const
{
    return activeFlag || (manager && manager->getFanout());
}

Point ThumbnailView::location(const kit::TouchSet& touches) const
{
    if (touches.empty())
        return center();
    return touches.front()->locationInView(superview());
}

void ThumbnailView::touchesBegan(const kit::TouchSet& touches, const kit::Event&)
{
    if (!acceptsTouches())
        return;
    Point p = location(touches);
    touchDownPoint = p;
    smallCenterY = center().y;
    RunLoop::main().perform(*this, "blowup", blowupDelay, [this] { blowup(); });
    if (manager)
        manager->setSelectedImage(this);
    downTimeLimit = RunLoop::main().now() + std::chrono::duration_cast<kit::MonotonicTime::duration>(tapTime);
    dragging = false;
    stopDrag = false;
    if (delegate) {
        delegate->hideDelete();
        delegate->moveDeleteToYCoordinate(float(center().y));
    }
}

void ThumbnailView::touchesMoved(const kit::TouchSet& touches, const kit::Event&)
{
    if (!acceptsTouches())
        return;
    kit::Rect f = frame();
    Point p = location(touches);
    Point c = center();
    if (std::abs(p.y - c.y) > f.height() || (!dragging && std::abs(p.y - touchDownPoint.y) > verticalSlop)) {
        cancelGesture(p);
        return;
    }
    if (stopDrag)
        return;
    if (dragging) {
        setCenter({ p.x, smallCenterY });
        return;
    }
    if (std::abs(p.x - touchDownPoint.x) > dragFraction * f.width()) {
        RunLoop::main().cancelPreviousPerformRequests(*this);
        if (manager)
            setTransform(manager->smallTransform());
        setCenter({ p.x, smallCenterY });
        downTimeLimit = RunLoop::main().now();
        dragging = true;
    }
}

void ThumbnailView::cancelGesture(Point p)
{
    RunLoop::main().cancelPreviousPerformRequests(*this);
    View::beginAnimations("cancel");
    View::setAnimationDuration(cancelDuration);
    View::setAnimationBeginsFromCurrentState(true);
    if (manager)
        setTransform(manager->smallTransform());
    setCenter({ p.x, smallCenterY });
    View::commitAnimations();
    stopDrag = true;
}

void ThumbnailView::touchesEnded(const kit::TouchSet& touches, const kit::Event&)
{
    if (!acceptsTouches())
        return;
    Point p = location(touches);
    RunLoop::main().cancelPreviousPerformRequests(*this);
    // A touch that went down while the view took none has no deadline and is no tap.
    if (!dragging && activeFlag && downTimeLimit && RunLoop::main().now() < *downTimeLimit && manager)
        manager->setFanout(!manager->getFanout());
    testForDelete(p);
    shrink();
    downTimeLimit.reset();
}

void ThumbnailView::dumpProperties(nlohmann::json& json) const
{
    View::dumpProperties(json);
    json["imageIndex"] = imageIndex_;
    json["active"] = activeFlag;
}

}
