#include "kit/ui/Device.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"

#include <memory>

namespace kit {

Device& Device::currentDevice()
{
    static auto device = std::make_shared<Device>();
    return *device;
}

void Device::setOrientation(int orientation)
{
    if (orientation < 0 || orientation > 6) {
        logf("Device: ignoring orientation %d", orientation);
        return;
    }
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    if (generating_ > 0)
        NotificationCenter::defaultCenter().postNotification(orientationDidChangeNotification, this);
}

}
