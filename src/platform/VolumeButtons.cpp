#include "platform/VolumeButtons.h"

#include "kit/foundation/Log.h"
#include "platform/AudioService.h"

#include <algorithm>

namespace lumivane {

void VolumeButtons::press(bool up)
{
    auto audio = AudioService::sharedAVSystemController();
    float volume = audio->volume() + (up ? AudioService::volumeStep : -AudioService::volumeStep);
    kit::logf("volume button %s: volume %.3f", up ? "up" : "down", double(std::clamp(volume, 0.0f, 1.0f)));
    audio->setActiveCategoryVolumeTo(volume);
}

}
