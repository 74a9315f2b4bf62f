#pragma once

#include "kit/foundation/Object.h"

#include <memory>
#include <string>

namespace lumivane {

// The system audio service of the older platform: the volume of the active audio
// category and its name, and the volume notification. One per process, on the main
// thread. Every volume change, a reset to the same value included, posts
// "AVSystemController_SystemVolumeDidChangeNotification" with this object as its object,
// synchronously: a volume handler that resets the volume after a press relies on hearing
// that reset.
class AudioService final : public kit::Object {
public:
    static constexpr const char* volumeDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";
    // The category while nothing else plays, and while other audio plays.
    static constexpr const char* ringtoneCategory = "Ringtone";
    static constexpr const char* mediaCategory = "Audio/Video";
    // One press of a volume button moves the volume by this much (16 steps from 0 to 1).
    static constexpr float volumeStep = 1.0f / 16;

    static std::shared_ptr<AudioService> sharedAVSystemController();
    // Tests: forget the shared object (a fresh one at 0.5, nothing playing).
    static void resetShared();

    std::string_view className() const override { return "AVSystemController"; }

    // The active category's volume (0…1) and name.
    bool getActiveCategoryVolume(float& volume, std::string& categoryName) const;
    // Sets the volume, clamped to 0…1, and posts the notification.
    bool setActiveCategoryVolumeTo(float volume);

    float volume() const { return volume_; }
    // Whether other audio (a player, a call) is playing, which makes it the active category.
    void setOtherAudioPlaying(bool playing) { otherAudioPlaying_ = playing; }
    bool isOtherAudioPlaying() const { return otherAudioPlaying_; }

private:
    float volume_ { 0.5f };
    bool otherAudioPlaying_ { false };
};

}
