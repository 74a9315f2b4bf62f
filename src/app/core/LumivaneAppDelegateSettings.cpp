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
    auto read = [this](const char* key) { return int(settings->integerForKey(key)); };

    colorStatus = read("ColorMode");
    timerStatus = read("TimerMode");
    levelStatus = read("LevelerMode");
    soundStatus = read("QuietMode");
    sizeStatus = read("ImageSize");
    burstStatus = read("BurstMode");

    // The only key whose presence counts: missing, the quick view docks at the right.
    previewState = settings->objectForKey("PreviewState") ? read("PreviewState") : 2;
    previewShow = previewState > 0 ? 1 : 0;
    dockSide = previewState > 0 ? previewState - 1 : 1;

    zoomStatus = read("ZoomMode");
    rotateStatus = read("RotateMode");
    orientationStatus = Device::currentDevice().orientation();
    touchRingRadius = read("TouchRingSize");

    sequencer->resetCaptureState();

    Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
}

void LumivaneAppDelegate::saveSettings()
{
    if (!settings)
        settings = &UserDefaults::standardUserDefaults();
    settings->setInteger("ColorMode", colorStatus);
    settings->setInteger("TimerMode", timerStatus);
    settings->setInteger("LevelerMode", levelStatus);
    settings->setInteger("QuietMode", soundStatus);
    settings->setInteger("ImageSize", sizeStatus);
    settings->setInteger("BurstMode", burstStatus);
    settings->setInteger("PreviewState", previewState);
    settings->setInteger("TouchRingSize", touchRingRadius);
    settings->setInteger("ZoomMode", zoomStatus);
    settings->setInteger("RotateMode", rotateStatus);
    settings->setInteger("OptionsBarPageNumber", optionsBarPageNumber());
    settings->setBool("OptionsBarHidden", optionsHidden());
    settings->synchronize();
}

void LumivaneAppDelegate::setLevelStatus(int state)
{
    levelStatus = state;
    setShowLeveler(state != 0);
}

void LumivaneAppDelegate::setZoomStatus(int state)
{
    if (snapButton)
        snapButton->setZoomEnabled(state == 0);
    zoomStatus = state;
}

void LumivaneAppDelegate::setTouchRingSize(int state)
{
    touchRingRadius = state;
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
