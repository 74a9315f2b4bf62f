#include "platform/AudioService.h"

#include "kit/foundation/NotificationCenter.h"

#include <algorithm>

namespace lumivane {

namespace {
std::shared_ptr<AudioService>& sharedSlot()
{
    static auto* slot = new std::shared_ptr<AudioService>; // used until exit
    return *slot;
}
}

std::shared_ptr<AudioService> AudioService::sharedAVSystemController()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<AudioService>();
    return slot;
}

void AudioService::resetShared()
{
    sharedSlot().reset();
}

bool AudioService::getActiveCategoryVolume(float& volume, std::string& categoryName) const
{
    volume = volume_;
    categoryName = otherAudioPlaying_ ? mediaCategory : ringtoneCategory;
    return true;
}

bool AudioService::setActiveCategoryVolumeTo(float volume)
{
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    kit::NotificationCenter::defaultCenter().postNotification(volumeDidChangeNotification, this);
    return true;
}

}
