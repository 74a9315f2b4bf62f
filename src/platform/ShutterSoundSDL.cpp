#include "platform/ShutterSound.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "platform/SystemServices.h"

#include <SDL.h>

#include <cstdlib>

namespace lumivane {

// The loaded sound and the device it plays on.
struct ShutterSound::Device {
    Uint8* samples { nullptr };
    Uint32 length { 0 };
    SDL_AudioSpec spec {};
    SDL_AudioDeviceID id { 0 };
    bool subsystem { false };
    std::string driver;

    ~Device() { close(); }

    void close()
    {
        if (id)
            SDL_CloseAudioDevice(id);
        id = 0;
        if (samples)
            SDL_FreeWAV(samples);
        samples = nullptr;
        if (subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem = false;
    }

    // Loads the sound and opens a device for it with the driver SDL picks.
    bool open(const std::filesystem::path& file)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            kit::log(std::string("shutter sound: no audio (") + SDL_GetError() + ")");
            return false;
        }
        subsystem = true;
        if (!SDL_LoadWAV(file.c_str(), &spec, &samples, &length)) {
            kit::log("shutter sound: cannot load " + file.string() + " (" + SDL_GetError() + ")");
            return false;
        }
        id = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
        if (!id) {
            kit::log(std::string("shutter sound: no audio device opens (") + SDL_GetError() + ")");
            return false;
        }
        const char* name = SDL_GetCurrentAudioDriver();
        driver = name ? name : "";
        return true;
    }
};

ShutterSound& ShutterSound::shared()
{
    static ShutterSound* sound = new ShutterSound; // used until exit
    return *sound;
}

ShutterSound::ShutterSound(std::filesystem::path soundFile)
    : soundFile_(std::move(soundFile))
{
}

ShutterSound::~ShutterSound() = default;

const std::string& ShutterSound::driverName() const
{
    static const std::string none;
    return device_ ? device_->driver : none;
}

kit::Seconds ShutterSound::duration() const
{
    if (!device_ || !device_->samples)
        return kit::Seconds(0);
    const SDL_AudioSpec& spec = device_->spec;
    double bytesPerSecond = double(spec.freq) * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    return kit::Seconds(bytesPerSecond > 0 ? device_->length / bytesPerSecond : 0);
}

void ShutterSound::play()
{
    ++playCount_;
    if (SystemServices::isHeadless())
        return;
    if (!triedDevice_) {
        triedDevice_ = true;
        std::filesystem::path file = soundFile_;
        if (file.empty()) {
            auto found = kit::Bundle::mainBundle().pathForResource("shutter", "wav", "sounds");
            if (!found) {
                kit::log("shutter sound: the resource sounds/shutter.wav is missing");
                return;
            }
            file = *found;
        }
        auto device = std::make_unique<Device>();
        bool opened = device->open(file);
        if (!opened && device->samples == nullptr && device->subsystem) {
            // The file itself failed: no driver helps.
            return;
        }
        if (!opened && !std::getenv("SDL_AUDIODRIVER")) {
            // Nothing real opens: the dummy driver keeps the device calls working, silently.
            device->close();
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
            opened = device->open(file);
        }
        if (!opened)
            return;
        kit::log("shutter sound: playing through " + device->driver);
        device_ = std::move(device);
    }
    if (!device_)
        return;
    SDL_ClearQueuedAudio(device_->id);
    if (SDL_QueueAudio(device_->id, device_->samples, device_->length) != 0) {
        kit::log(std::string("shutter sound: cannot queue (") + SDL_GetError() + ")");
        return;
    }
    SDL_PauseAudioDevice(device_->id, 0);
    ++devicePlayCount_;
}

}
