#pragma once

#include "kit/presenters/PageFit.h"
#include "kit/presenters/Presenter.h"

#include <cstdint>
#include <map>
#include <memory>

namespace kit {

// The window presenter: a window titled "Lumivane", with the application icon, showing the
// 320 × 480 point page in the window's own pixels (SDL2's window surface). It opens at the
// largest whole scale that fits the screen (on a phone's portrait screen, the page spans its
// width); it can be resized and F11 toggles full screen. The page is rendered at the scale
// that fits the window, any scale, fractional included, and sits centred on black
// (PageFit.h). Frames are composed only when the compositor says one is needed (or the
// window's size changed) and the window is not minimised or hidden, no faster than the
// display refreshes; the compositor composes straight into the window's pixels only the area
// that changed, and only that area goes to the display (on X11 through shared memory, never
// through a software OpenGL texture). Logs "presenter: first frame presented" once the first
// frame is up.
//
// Input: the left mouse button is finger 1 (window pixels through the page's fit = points). Shift or Ctrl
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
    void advanceWhile(std::function<bool()> pending, Seconds limit) override;

    // The scale the page is rendered at, and where it sits in the window.
    double scale() const { return fit_.scale; }
    const PageFit& pageFit() const { return fit_; }

protected:
    void wakeFromAnyThread() override;

private:
    struct Native;
    PresenterSDL(std::shared_ptr<Window>, PresenterOptions, std::unique_ptr<Native>);

    void handleEvent(const void* sdlEvent);
    void handleKey(int keycode, bool repeat);
    void stepScript(ScriptRunner&);
    void presentFrame();
    // Shows the last frame again: the page on its black ground.
    void showFrame();
    // Fits the page to the window's current pixel size; true when the fit changed.
    bool refit();
    void toggleFullScreen();
    // A mouse position (window coordinates) as a page point.
    Point pointFromWindow(double x, double y) const;
    int fingerIdFor(int64_t sdlFinger, bool create);

    std::unique_ptr<Native> native_;
    PageFit fit_;
    // Window coordinates to pixels (other than 1 on a high-density display).
    double pixelsPerWindowUnitX_ { 1 };
    double pixelsPerWindowUnitY_ { 1 };
    bool fitChanged_ { false };
    PageFit presentedFit_ { 0, 0, 0, 0, 0 };
    // The window's size in pixels.
    int pixelWidth_ { 0 };
    int pixelHeight_ { 0 };

    // The mouse as one or two fingers.
    bool mouseDown_ { false };
    bool mouseMirrored_ { false };
    Point pressPoint_;
    // SDL touchscreen fingers and the ids the window knows them by.
    std::map<int64_t, int> fingers_;

    // Whether the script may go on: its wait has passed, or what it waits for is over.
    bool scriptMayResume();

    MonotonicTime scriptResumeTime_ {};
    std::function<bool()> scriptPending_; // the script waits while this holds (or until its resume time)
    Seconds scriptPendingLimit_ { 0 };
    bool scriptAdvanced_ { false };
    bool framePresented_ { false };
    MonotonicTime lastPresent_ {};
    Seconds refreshInterval_ { 1.0 / 60 };
};

}
