#pragma once

namespace lumivane {

// The hardware volume buttons, pressed by the window's volume keys and by a script's
// "volume up" / "volume down". A press moves the audio service's volume one step (not
// past either end) and posts the volume notification with the audio service as its
// object, even when the volume was already at that end: the press itself is what the
// application listens for. Main thread only.
class VolumeButtons {
public:
    static void press(bool up);
};

}
