#pragma once

#include "kit/foundation/Time.h"

#include <filesystem>
#include <memory>
#include <string>

namespace lumivane {

// The shutter sound: a short sound resource (sounds/shutter.wav) played through the audio
// device. Headless (SystemServices::isHeadless) it is only counted; so it is when no audio
// device opens, after which the dummy driver is used unless SDL_AUDIODRIVER names another.
// The device is opened on the first play. Main thread only.
class ShutterSound {
public:
    static ShutterSound& shared();
    // `soundFile` empty: the resource from the main bundle.
    explicit ShutterSound(std::filesystem::path soundFile = {});
    ~ShutterSound();
    ShutterSound(const ShutterSound&) = delete;
    ShutterSound& operator=(const ShutterSound&) = delete;

    void play();
    // Every play, heard or not.
    int playCount() const { return playCount_; }
    // Plays sent to an opened audio device.
    int devicePlayCount() const { return devicePlayCount_; }
    // The audio driver in use ("pulseaudio", "alsa", "dummy", …); empty until a device
    // opened.
    const std::string& driverName() const;
    // The sound's length once loaded; zero before or when it could not be.
    kit::Seconds duration() const;

private:
    struct Device;
    std::filesystem::path soundFile_;
    std::unique_ptr<Device> device_;
    bool triedDevice_ { false };
    int playCount_ { 0 };
    int devicePlayCount_ { 0 };
};

}
