#pragma once

#include "kit/foundation/Object.h"
#include "kit/graphics/Color.h"

#include <functional>
#include <memory>
#include <string>

namespace kit {
class View;
}

namespace lumivane {

class SaveQueue;

// The saving indicator's pulse: fades the indicator view in while shots wait to be saved,
// swings it between alpha 1.0 and 0.5 once a second, and fades it out after the first
// animation end that finds nothing pending. It is the animations' delegate: each one's
// end sends "fireProgressTimer:" with its identifier. Also the memory warning's reaction:
// turn the indicator red and lower the queue bound 0.1 s later.
//
// It also shows why pictures cannot be saved: while a warning stands (setSavingWarning),
// the indicator stays visible at alpha 1 in the warning's colour instead of fading out.
//
// Main thread only. Make it with create() (shared ownership keeps a finished animation
// from reaching a destroyed delegate). The view and the queue are not owned and must
// outlive it; destroying it cancels its delayed bound reduction.
class SavingIndicator final : public kit::Object {
public:
    static std::shared_ptr<SavingIndicator> create(SaveQueue&, kit::View* progressView);
    SavingIndicator(SaveQueue&, kit::View* progressView);
    ~SavingIndicator() override;

    std::string_view className() const override { return "SavingIndicator"; }
    // "fireProgressTimer:" (the animations' did-stop selector) and the delayed
    // "reduceMaxSaveQueueLength".
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Why presses are refused, shown by the indicator.
    enum class SavingWarning {
        None,
        PicturesCannotBeSaved, // the camera roll cannot be written: red, steady
        CameraRollFull, // every shot folder is full: orange, steady
    };
    // The indicator's colour in each state: white, red after a memory warning, the
    // warning's own colour while one stands.
    static kit::Color cannotSaveColor() { return kit::Color::redColor(); }
    static kit::Color rollFullColor() { return kit::Color::orangeColor(); }

    void setProgressView(kit::View* view) { progressView_ = view; }
    // Sets the indicator's colour and redraws it (the indicator view's own code).
    void setColorHandler(std::function<void(kit::Color)> handler) { setColor_ = std::move(handler); }

    // Shows the warning (alpha 1, its colour) until it is cleared with None, when the
    // indicator goes back to its colour and fades out unless shots are pending.
    void setSavingWarning(SavingWarning);
    SavingWarning savingWarning() const { return warning_; }

    // "new" from addToSaveQueue, or the identifier of the animation that just ended.
    void fireProgressTimer(const std::string& tag);
    bool progressAnimating() const { return progressAnimating_; }

    // The memory warning: the indicator turns red for the rest of the run (shown in a
    // warning's colour while one stands), and the queue bound is lowered on the main run
    // loop 0.1 s later.
    void applicationDidReceiveMemoryWarning();
    // Cancels the pending bound reduction (termination).
    void cancelPendingRequests();

private:
    SaveQueue& saveQueue_;
    kit::View* progressView_;
    void applyColor();
    // Shows or hides the indicator when no pulse runs.
    void settle();

    std::function<void(kit::Color)> setColor_;
    bool progressAnimating_ { false };
    bool memoryWarned_ { false };
    SavingWarning warning_ { SavingWarning::None };
};

}
