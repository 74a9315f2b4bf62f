#pragma once

#include "kit/foundation/Time.h"

namespace kit {
class UserDefaults;
}

namespace lumivane {

// The option values as the settings keep them: each enumerator is the integer stored under
// its key. A stored value outside an option's table is kept as it is (an enum with a fixed
// underlying type holds any int), loaded and saved unchanged, and each query below says
// what it means; the options bar replaces it when it builds its buttons.

// "ColorMode": 4 to 6 are the single-colour filters. Any other value filters nothing.
enum class ColorMode : int { FullColor = 0, Grayscale = 1, Sepia = 2, Negative = 3, Red = 4, Green = 5, Blue = 6 };
// "ImageSize".
enum class ImageSize : int { Large = 0, Medium = 1, Small = 2 };
// "TimerMode": the self-timer.
enum class TimerMode : int { Off = 0, TwoSeconds = 1, FiveSeconds = 2, TenSeconds = 3 };
// "PreviewState": the quick view, off or docked at an edge.
enum class QuickViewState : int { Off = 0, DockedLeft = 1, DockedRight = 2 };

// The countdown a self-timer value runs: 2, 5 or 10 s, none for Off or a value outside the
// table.
kit::Seconds countdownLength(TimerMode);

// Every user option of the camera, one value. The application delegate's settings code owns
// the one instance: loaded from the user defaults at launch, changed only by the option
// setters, saved when the application resigns active or terminates. The capture sequence
// and the picture intake read it through their hosts. Main thread only; the processing
// thread sees the values copied into each shot's record.
struct OptionState {
    ColorMode colorStatus { ColorMode::FullColor };
    int burstStatus { 0 }; // "BurstMode": 0 one picture a press, else a burst of three
    TimerMode timerStatus { TimerMode::Off };
    int levelStatus { 0 }; // "LevelerMode": 0 no level aid, else the level image shows
    int zoomStatus { 0 }; // "ZoomMode": 0 the two-finger zoom is allowed, else not
    int rotateStatus { 0 }; // "RotateMode": 0 saved pictures follow the device, else portrait
    ImageSize sizeStatus { ImageSize::Large };
    // Docked right when the store has no "PreviewState" at all.
    QuickViewState previewState { QuickViewState::DockedRight };
    int touchRingRadius { 0 }; // "TouchRingSize": the ring's index 0 to 2, not a radius
    int soundStatus { 0 }; // "QuietMode": 0 the shutter sounds, else it is quiet

    bool isBurst() const { return burstStatus != 0; }
    bool showsLeveler() const { return levelStatus != 0; }
    bool isZoomEnabled() const { return zoomStatus == 0; }
    bool isAutoRotating() const { return rotateStatus == 0; }
    bool isQuiet() const { return soundStatus != 0; }
    // previewShow: 1 while the quick view is on (a state above 0), else 0.
    int previewShow() const { return int(previewState) > 0 ? 1 : 0; }
    // dockSide, shared by the quick view and the delete tab: 0 left, 1 right; the state − 1
    // while the quick view is on, 1 while it is off.
    int dockSide() const { return int(previewState) > 0 ? int(previewState) - 1 : 1; }

    // The values a shot's record carries (ProcessData): the colour mode as stored; the size
    // as 1 large, 2 medium, anything else small (the stored value + 1); 1 when the files
    // follow the device orientation, else 0.
    int recordColor() const { return int(colorStatus); }
    int recordSize() const { return int(unsigned(sizeStatus) + 1u); }
    int recordAutoRotation() const { return isAutoRotating() ? 1 : 0; }

    // Reads every option key; a missing key reads as 0, except "PreviewState", whose presence
    // counts (missing, the quick view docks at the right; present, its integer, 0 included).
    // Nothing is range-tested.
    static OptionState load(const kit::UserDefaults&);
    // Sets every option key from the values (the options bar's keys and the flush are the
    // caller's).
    void save(kit::UserDefaults&) const;

    friend bool operator==(const OptionState&, const OptionState&) = default;
};

}
