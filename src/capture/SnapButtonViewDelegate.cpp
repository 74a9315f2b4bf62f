#include "capture/SnapButtonViewDelegate.h"

#include "kit/ui/View.h"

namespace lumivane {

void applyPreviewZoom(kit::View& cam, float zoom, bool animate, kit::Object* animationDelegate)
{
    // The kit applies a view's transform about its centre, so a plain scale is enough.
    auto scale = kit::AffineTransform::makeScale(zoom, zoom);
    if (!animate) {
        cam.setTransform(scale);
        return;
    }
    kit::View::beginAnimations();
    kit::View::setAnimationDuration(kit::Seconds(0.1));
    kit::View::setAnimationDelegate(animationDelegate);
    cam.setTransform(scale);
    kit::View::commitAnimations();
}

}
