#include "quickview/ThumbnailManager.h"

#include "kit/ui/View.h"
#include "quickview/ThumbnailView.h"
#include "quickview/ThumbnailViewDelegate.h"

#include <algorithm>

namespace lumivane {

using kit::View;

std::shared_ptr<ThumbnailManager> ThumbnailManager::create(std::shared_ptr<View> superview, int side)
{
    return std::make_shared<ThumbnailManager>(std::move(superview), side);
}

ThumbnailManager::ThumbnailManager(std::shared_ptr<View> superview, int side)
    : side(side)
    , superview(std::move(superview))
{
    setDockSide(side);
}

ThumbnailManager::~ThumbnailManager()
{
    for (const auto& view : prevArray)
        view->setManager(nullptr);
}

const kit::ObjectClass& ThumbnailManager::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<ThumbnailManager>("ThumbnailManager")
                                              .selector("restoreOrder", &ThumbnailManager::restoreOrder);
    return table;
}

int ThumbnailManager::selectedImageIndex() const
{
    return selectedImage ? selectedImage->imageIndex() : 0;
}

void ThumbnailManager::updateCenters()
{
    kit::Rect b = superview ? superview->bounds() : kit::Rect {};
    double m = hidden_ ? dockInset : -dockInset;
    if (superview) {
        kit::Rect f = superview->frame();
        fullCenter_ = { f.midX(), f.midY() };
    }
    smallCenter_ = side != 0 ? kit::Point { b.width() + m, dockY } : kit::Point { 0 - m, dockY };
    redraw();
}

double ThumbnailManager::spacing() const
{
    if (fanout)
        return fannedSpacing;
    size_t n = prevArray.size();
    if (n <= 1)
        return 0;
    return double(foldedSpan / int(n - 1));
}

kit::Point ThumbnailManager::smallCenterForPreview(const ThumbnailView* view) const
{
    auto it = std::find_if(prevArray.begin(), prevArray.end(), [view](const auto& v) { return v.get() == view; });
    if (it == prevArray.end())
        return smallCenter_;
    size_t n = prevArray.size();
    size_t i = size_t(it - prevArray.begin());
    return { smallCenter_.x, smallCenter_.y - spacing() * double(n - 1 - i) };
}

void ThumbnailManager::redraw()
{
    if (prevArray.empty())
        return;
    size_t n = prevArray.size();
    double s = spacing();
    View::beginAnimations("redraw");
    View::setAnimationDuration(animationDuration);
    // Iterate over a copy: setActive(false) may start animations that end in restoreOrder,
    // never in a change of the list, but the views must stay alive meanwhile.
    auto views = prevArray;
    for (size_t i = 0; i < n; ++i) {
        auto& view = views[i];
        view->setAlpha(previewAlpha_);
        view->setTransform(smallTransform_);
        view->setCenter({ smallCenter_.x, smallCenter_.y - s * double(n - 1 - i) });
        if (superview)
            superview->bringSubviewToFront(view.get());
        view->setActive(i == n - 1);
    }
    View::commitAnimations();
}

void ThumbnailManager::addPreview(std::shared_ptr<ThumbnailView> view)
{
    if (!view)
        return;
    view->setManager(this);
    if (!prevArray.empty())
        prevArray.back()->setActive(false);
    prevArray.push_back(view);
    if (superview) {
        superview->addSubview(view);
        superview->bringSubviewToFront(view.get());
    }
    if (prevArray.size() > maximumCount) {
        auto oldest = prevArray.front();
        forget(oldest.get());
    }
    redraw();
}

void ThumbnailManager::forget(ThumbnailView* view)
{
    auto it = std::find_if(prevArray.begin(), prevArray.end(), [view](const auto& v) { return v.get() == view; });
    if (it == prevArray.end())
        return;
    // Kept alive until it is out of the list and off the screen.
    auto keep = *it;
    prevArray.erase(it);
    keep->setManager(nullptr);
    keep->removeFromSuperview();
    if (selectedImage == view)
        selectedImage = nullptr;
}

void ThumbnailManager::removePreview(ThumbnailView* view)
{
    forget(view);
    redraw();
}

void ThumbnailManager::removeSelectedImage()
{
    if (!selectedImage) {
        redraw();
        return;
    }
    removePreview(selectedImage);
    selectedImage = nullptr;
}

void ThumbnailManager::setFanout(bool value)
{
    if (value == fanout)
        return;
    if (prevArray.size() > 1) {
        fanout = value;
        redraw();
    }
}

void ThumbnailManager::setEnabled(bool value)
{
    enabled_ = value;
    previewAlpha_ = value && !hidden_ ? 1.0 : 0.0;
    if (delegate)
        delegate->hideDelete();
    redraw();
}

void ThumbnailManager::setHidden(bool value)
{
    hidden_ = value;
    previewAlpha_ = enabled_ && !value ? 1.0 : 0.0;
    updateCenters();
    if (delegate)
        delegate->hideDelete();
    redraw();
}

void ThumbnailManager::setDockSide(int value)
{
    side = value;
    updateCenters();
    if (delegate)
        delegate->hideDelete();
}

void ThumbnailManager::restoreOrder()
{
    if (!superview)
        return;
    for (const auto& view : prevArray)
        superview->bringSubviewToFront(view.get());
}

}
