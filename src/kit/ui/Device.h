#pragma once

#include "kit/foundation/Object.h"

#include <string>

namespace kit {

// The handset: its orientation as the system reports it, 0 (unknown) to 6 (face down):
// 1 portrait, 2 upside down, 3 landscape left, 4 landscape right, 5 face up. Main thread.
class Device final : public Object {
public:
    static constexpr const char* orientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

    static Device& currentDevice();

    std::string_view className() const override { return "UIDevice"; }

    int orientation() const { return orientation_; }
    // From the presenter or a script. A value outside 0…6 is ignored. Observers hear the
    // change (with the device as the object) while notifications are being generated.
    void setOrientation(int orientation);

    // Calls nest: notifications are generated until as many end calls have come.
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications()
    {
        if (generating_ > 0)
            --generating_;
    }
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

    std::string model() const { return "Linux"; }

    // Tests: back to orientation 0, not generating.
    void reset()
    {
        orientation_ = 0;
        generating_ = 0;
    }

private:
    int orientation_ { 0 };
    int generating_ { 0 };
};

}
