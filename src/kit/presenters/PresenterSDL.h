#pragma once

#include "kit/presenters/Presenter.h"

#include <cstdint>
#include <map>
#include <memory>

namespace kit {

// The window presenter: a window of 320 × 480 points titled "Lumivane", at an integer
// scale, through SDL2's software renderer. Frames are composed only when the compositor
// says one is needed, copied into a streaming texture and presented no faster than the
// display refreshes. Logs "presenter: first frame presented" once the first frame is up.
//
// Input: the left mouse button is finger 1 (window pixels / scale = points). Shift or Ctrl
// held when the button goes down adds finger 2, mirrored about the press point: finger 1
// follows the pointer and finger 2 sits at press + (press − pointer), so dragging away from
// the press point spreads two fingers apart (a pinch). Touchscreen fingers arrive through
// SDL's finger events. Keys: the volume keys, '+' / '=' and '-' are the hardware volume
// buttons; 0–6 set the device orientation; 'm' sends a memory warning. Losing the focus
// makes the application resign active; closing the window terminates it.
//
// A script plays in real time, stepped between frames.
class PresenterSDL final : public Presenter {
public:
    // Null, with the reason logged, when SDL cannot open a window.
    static std::unique_ptr<PresenterSDL> create(std::shared_ptr<Window>, PresenterOptions);
    ~PresenterSDL() override;

    void run(ScriptRunner* script) override;
    void advance(Seconds) override;

    int scale() const { return scale_; }

protected:
    void wakeFromAnyThread() override;

private:
    struct Native;
    PresenterSDL(std::shared_ptr<Window>, PresenterOptions, std::unique_ptr<Native>, int scale);

    void handleEvent(const void* sdlEvent);
    void handleKey(int keycode, bool repeat);
    void stepScript(ScriptRunner&);
    void presentFrame();
    Point pointFromPixels(int x, int y) const;
    int fingerIdFor(int64_t sdlFinger, bool create);

    std::unique_ptr<Native> native_;
    int scale_ { 1 };

    // The mouse as one or two fingers.
    bool mouseDown_ { false };
    bool mouseMirrored_ { false };
    Point pressPoint_;
    // SDL touchscreen fingers and the ids the window knows them by.
    std::map<int64_t, int> fingers_;

    MonotonicTime scriptResumeTime_ {};
    bool scriptAdvanced_ { false };
    bool framePresented_ { false };
    MonotonicTime lastPresent_ {};
    Seconds refreshInterval_ { 1.0 / 60 };
};

}
