// The option state: loading it from the user defaults, saving it back, the option
// setters and the device orientation.

#include "app/core/LumivaneAppDelegate.h"

#include "capture/CaptureSequencer.h"
#include "capture/SnapButtonView.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Device.h"
#include "kit/ui/ImageView.h"

using namespace kit;

namespace lumivane {

void LumivaneAppDelegate::initializeSettings()
{
    if (!settings)
        settings = &UserDefaults::standardUserDefaults();
    // The quick view's visibility and dock side follow from the loaded state.
    options = OptionState::load(*settings);
    orientationStatus = Device::currentDevice().orientation();

    sequencer->resetCaptureState();

    Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
}

void LumivaneAppDelegate::saveSettings()
{
    if (!settings)
        settings = &UserDefaults::standardUserDefaults();
    options.save(*settings);
    settings->setInteger("OptionsBarPageNumber", optionsBarPageNumber());
    settings->setBool("OptionsBarHidden", optionsHidden());
    settings->synchronize();
}

void LumivaneAppDelegate::setLevelStatus(int state)
{
    options.levelStatus = state;
    setShowLeveler(options.showsLeveler());
}

void LumivaneAppDelegate::setZoomStatus(int state)
{
    if (snapButton)
        snapButton->setZoomEnabled(state == 0);
    options.zoomStatus = state;
}

void LumivaneAppDelegate::setTouchRingSize(int state)
{
    options.touchRingRadius = state;
    if (snapButton)
        snapButton->setTouchRingSize(state);
}

void LumivaneAppDelegate::setShowLeveler(bool show)
{
    if (levelerImage)
        levelerImage->setHidden(!show);
}

void LumivaneAppDelegate::deviceOrientationChanged(const Notification& notification)
{
    if (auto* device = dynamic_cast<Device*>(notification.object))
        setUIOrientation(device->orientation());
}

}
