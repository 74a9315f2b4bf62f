#include "processing/OptionState.h"

#include "kit/foundation/UserDefaults.h"

namespace lumivane {

kit::Seconds countdownLength(TimerMode timer)
{
    switch (timer) {
    case TimerMode::TwoSeconds:
        return kit::Seconds(2);
    case TimerMode::FiveSeconds:
        return kit::Seconds(5);
    case TimerMode::TenSeconds:
        return kit::Seconds(10);
    case TimerMode::Off:
        break;
    }
    return kit::Seconds(0);
}

OptionState OptionState::load(const kit::UserDefaults& settings)
{
    // The store's integers are longs; an option is the int they convert to.
    auto read = [&](const char* key) { return int(settings.integerForKey(key)); };
    OptionState options;
    options.colorStatus = ColorMode(read("ColorMode"));
    options.timerStatus = TimerMode(read("TimerMode"));
    options.levelStatus = read("LevelerMode");
    options.soundStatus = read("QuietMode");
    options.sizeStatus = ImageSize(read("ImageSize"));
    options.burstStatus = read("BurstMode");
    options.previewState = settings.objectForKey("PreviewState") ? QuickViewState(read("PreviewState"))
                                                                 : QuickViewState::DockedRight;
    options.zoomStatus = read("ZoomMode");
    options.rotateStatus = read("RotateMode");
    options.touchRingRadius = read("TouchRingSize");
    return options;
}

void OptionState::save(kit::UserDefaults& settings) const
{
    settings.setInteger("ColorMode", int(colorStatus));
    settings.setInteger("TimerMode", int(timerStatus));
    settings.setInteger("LevelerMode", levelStatus);
    settings.setInteger("QuietMode", soundStatus);
    settings.setInteger("ImageSize", int(sizeStatus));
    settings.setInteger("BurstMode", burstStatus);
    settings.setInteger("PreviewState", int(previewState));
    settings.setInteger("TouchRingSize", touchRingRadius);
    settings.setInteger("ZoomMode", zoomStatus);
    settings.setInteger("RotateMode", rotateStatus);
}

}
