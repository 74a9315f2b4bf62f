#include "kit/ui/Device.h"

#include "kit/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kit;

TEST(Device, OrientationChangesAreAnnouncedOnlyWhileNotificationsAreGenerated)
{
    auto& device = Device::currentDevice();
    device.reset();
    Object observer;
    std::vector<int> heard;
    NotificationCenter::defaultCenter().addObserver(
        &observer, "UIDeviceOrientationDidChangeNotification", nullptr, [&](const Notification& n) {
            EXPECT_EQ(n.object, &device);
            heard.push_back(Device::currentDevice().orientation());
        });

    device.setOrientation(3); // not generating yet: the value changes quietly
    EXPECT_EQ(device.orientation(), 3);
    device.beginGeneratingDeviceOrientationNotifications();
    device.setOrientation(1);
    device.setOrientation(1); // no change, no notice
    device.setOrientation(7); // not an orientation
    device.setOrientation(-1);
    device.setOrientation(6);
    device.setOrientation(0);
    EXPECT_EQ(heard, (std::vector<int> { 1, 6, 0 }));
    EXPECT_EQ(device.orientation(), 0);

    NotificationCenter::defaultCenter().removeObserver(&observer);
    device.reset();
}
