#pragma once

#include "kit/foundation/Object.h"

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
// Main thread only. Make it with create() (shared ownership keeps a finished animation
// from reaching a destroyed delegate). The view and the queue are not owned and must
// outlive it; destroying it cancels its delayed bound reduction.
class SavingIndicator final : public kit::Object {
public:
    static std::shared_ptr<SavingIndicator> create(SaveQueue&, kit::View* progressView);
    SavingIndicator(SaveQueue&, kit::View* progressView);
    ~SavingIndicator() override;

    std::string_view className() const override { return "SavingIndicator"; }
    bool invokeSelector(std::string_view selector, kit::Object* argument) override;

    void setProgressView(kit::View* view) { progressView_ = view; }
    // Sets the indicator's colour to red and redraws it (the indicator view's own code).
    void setTurnRedHandler(std::function<void()> handler) { turnRed_ = std::move(handler); }

    // "new" from addToSaveQueue, or the identifier of the animation that just ended.
    void fireProgressTimer(const std::string& tag);
    bool progressAnimating() const { return progressAnimating_; }

    // The memory warning: the indicator turns red for the rest of the run, and the queue
    // bound is lowered on the main run loop 0.1 s later.
    void applicationDidReceiveMemoryWarning();
    // Cancels the pending bound reduction (termination).
    void cancelPendingRequests();

protected:
    bool hasSelector(std::string_view selector) const override;

private:
    SaveQueue& saveQueue_;
    kit::View* progressView_;
    std::function<void()> turnRed_;
    bool progressAnimating_ { false };
};

}
