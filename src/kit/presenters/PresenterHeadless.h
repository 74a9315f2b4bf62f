#pragma once

#include "kit/presenters/Presenter.h"

namespace kit {

// The presenter without a display: it renders the window through the compositor as a
// display would (a frame per 1/60 s while something changes, so transitions find the
// picture they start from) and writes screenshots on request. A script's waits advance
// the main run loop's manual clock at once, or, with `realtime`, pass on the real clock.
class PresenterHeadless final : public Presenter {
public:
    static constexpr Seconds frameInterval { 1.0 / 60 };

    PresenterHeadless(std::shared_ptr<Window>, PresenterOptions);
    ~PresenterHeadless() override;

    void run(ScriptRunner* script) override;
    void advance(Seconds) override;

    // Frames rendered so far (tests).
    uint64_t frameCount() const { return frameCount_; }

protected:
    void wakeFromAnyThread() override;

private:
    void renderIfNeeded();
    void advanceManually(Seconds);
    void advanceInRealTime(Seconds);

    int renderScale() const { return options_.scale.value_or(1); }
    uint64_t frameCount_ { 0 };
};

}
