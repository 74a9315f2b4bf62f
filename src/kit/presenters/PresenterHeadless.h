#pragma once

#include "kit/presenters/Presenter.h"

namespace kit {

// The presenter without a display: nobody sees its frames, so it renders the window only
// when a screenshot asks for one, at the moment it is asked (animations and transitions
// are run-loop timers and run without it; a transition's old content is then the picture
// of the last screenshot, or none). A script's waits advance the main run loop's manual
// clock at once, from one scheduled entry to the next, or, with `realtime`, pass on the
// real clock.
class PresenterHeadless final : public Presenter {
public:
    PresenterHeadless(std::shared_ptr<Window>, PresenterOptions);
    ~PresenterHeadless() override;

    void run(ScriptRunner* script) override;
    void advance(Seconds) override;
    void advanceWhile(std::function<bool()> pending, Seconds limit) override;

protected:
    void wakeFromAnyThread() override;

private:
    // Both end early, once `pending` (when given) no longer holds.
    void advanceManually(Seconds, const std::function<bool()>& pending = {});
    void advanceInRealTime(Seconds, const std::function<bool()>& pending = {});
};

}
