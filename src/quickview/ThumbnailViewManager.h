#pragma once

#include "kit/graphics/Geometry.h"

namespace lumivane {

class ThumbnailView;

// What a thumbnail asks of the stack it belongs to: where it sits and how large it is,
// docked and enlarged, and the fan-out state it toggles. The thumbnail manager implements
// it; a thumbnail keeps no positions of its own. The manager is also a kit::Object that
// answers "restoreOrder", the end notice of a thumbnail's shrink animation. Main thread.
class ThumbnailViewManager {
public:
    virtual ~ThumbnailViewManager() = default;

    virtual void setSelectedImage(ThumbnailView*) = 0;
    virtual kit::AffineTransform smallTransform() const = 0;
    virtual kit::AffineTransform fullTransform() const = 0;
    virtual kit::Point smallCenterForPreview(const ThumbnailView*) const = 0;
    virtual kit::Point smallCenter() const = 0;
    virtual kit::Point fullCenter() const = 0;
    virtual bool getFanout() const = 0;
    virtual void setFanout(bool) = 0;
    virtual int dockSide() const = 0;
    // Brings the thumbnails to the front in stack order, the newest on top.
    virtual void restoreOrder() = 0;
};

}
