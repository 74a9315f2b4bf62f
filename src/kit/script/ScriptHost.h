#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Time.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/Touch.h"

#include <string>
#include <vector>

namespace kit {

// One finger's change within a touch event. `id` is the finger's identity for its whole
// life (down … up); `location` is in window points (origin top left).
struct FingerChange {
    int id { 0 };
    TouchPhase phase { TouchPhase::Began };
    Point location;
    friend bool operator==(const FingerChange&, const FingerChange&) = default;
};

// What a script drives: the program implements this once for the window presenter and once
// for the headless presenter. ScriptRunner calls it on the main thread, one call per step.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // One touch event: the fingers that landed, moved or lifted together (a pinch moves two
    // at once). Fingers not named stay where they are.
    virtual void touches(const std::vector<FingerChange>& changes) = 0;
    // A hardware volume button press.
    virtual void volume(bool up) = 0;
    // The device reports orientation 0…6.
    virtual void orientation(int orientation) = 0;
    virtual void memoryWarning() = 0;
    virtual void resignActive() = 0;
    // The location service delivers a fix (accuracy in metres) or fails.
    virtual void location(double latitude, double longitude, double accuracy) = 0;
    virtual void locationFail() = 0;
    // The user chooses state `state` of the option `name` (one of scriptOptions()).
    virtual void option(const std::string& name, int state) = 0;
    // The person switches to the next camera (camera next).
    virtual void nextCamera() { }
    // Waits until the camera shows a live picture (live) or has lost it (not live), at most
    // a bounded time, without moving virtual time (wait-camera, wait-camera-lost).
    virtual void waitForCamera(bool live) { (void)live; }
    // Renders the window to a PNG / writes the view-tree dump. The path is the script's, as
    // written; a failure stops the script with the returned message.
    virtual Result<void> screenshot(const std::string& path) = 0;
    virtual Result<void> dump(const std::string& path) = 0;
    // wait-saved is two steps. First, time passes while shots that a press has started have
    // not reached the saving yet (a countdown, a burst's remaining pictures, pictures asked
    // of the camera and not yet delivered); returns at once when there are none. Then
    // waitSaved() blocks until the save queue is empty and the processing thread is idle,
    // while virtual time stands still.
    virtual void waitForShots() = 0;
    virtual void waitSaved() = 0;
    // Orderly termination, as when the user leaves the application.
    virtual void quit() = 0;
    // Lets `duration` pass: on the manual clock this is RunLoop::advance (everything due on
    // the way fires at its own time); in real time the host runs its loop, presenting frames,
    // until the time has passed.
    virtual void advance(Seconds duration) = 0;
};

}
