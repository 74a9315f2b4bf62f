#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"

#include <memory>
#include <string>

namespace kit {
class ActionSheet;
class Timer;
}

namespace lumivane {

class CaptureHost;

// The capture sequence: a press of the shutter (the shutter surface or a volume button)
// becomes one picture, a burst of three, or a self-timer countdown followed by one or
// three. It holds the sequence's state; everything else (queue, roll, camera, views,
// options) it reaches through its host. The picture intake continues a burst through
// continueSequence (reference platform) and the camera's ready state does on the older one.
//
// Owned by the application delegate, always through a shared_ptr (create()): a delayed
// snap retains the sequencer until it fires or is cancelled, so that a burst finishes even
// if the owner lets go meanwhile. The host is not owned and must outlive it. Main thread
// only: the countdown timer and the delayed snaps run on the main run loop.
class CaptureSequencer final : public kit::Object {
public:
    // Before the picture is requested after the last countdown tick, and between the
    // pictures of a burst; and between two countdown ticks.
    static constexpr kit::Seconds snapDelay { 0.01 };
    static constexpr kit::Seconds timerInterval { 1.0 };

    static std::shared_ptr<CaptureSequencer> create(CaptureHost&);
    ~CaptureSequencer() override;
    CaptureSequencer(const CaptureSequencer&) = delete;
    CaptureSequencer& operator=(const CaptureSequencer&) = delete;

    std::string_view className() const override { return "CaptureSequencer"; }
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Starts a sequence, unless the press must be dropped.
    void performCapture();
    // The shutter surface's gate: no while the delete tab shows or a sequence runs.
    bool snapEnabled();
    bool takingPicture() const { return takingPicture_; }
    void showCancel();
    void timerFired();
    // The cancel sheet's button: no picture, the label goes, the sequence ends.
    void stopTimer();
    // One capture request: shutter sound unless quiet, zoom read from the shutter, request.
    void snap();
    // A system volume change: one shutter press, guarded against re-entry. On the older
    // platform only presses in the "Ringtone" category shoot, and the volume springs back.
    void hardwareSnap();
    // The camera's ready state changed: logged; on the older platform the next step of a
    // burst is taken here.
    void cameraControllerReadyStateChanged(bool isReady);
    // A requested picture will never come: the sequence ends so the shutter works again.
    void cameraFailedToCapture();
    // After a picture has been taken in (reference platform): the next picture of a burst
    // 0.01 s later, or the end of the sequence.
    void continueSequence();

    // The launch values: burstCount 4, takingPicture NO.
    void resetCaptureState();
    // Termination: cancels the pending delayed snaps and any countdown.
    void cancelPendingRequests();

    // The older platform: the volume the volume buttons spring back to (read at launch).
    float oldVolume() const { return oldVolume_; }
    void setOldVolume(float volume) { oldVolume_ = volume; }

    int burstCount() const { return burstCount_; }
    unsigned timerCount() const { return timerCount_; }
    // The zoom factor read at the latest capture request.
    float zoomValue() const { return zoomValue_; }
    int buttonMutex() const { return buttonMutex_; }
    bool isCountingDown() const { return timer != nullptr; }
    // Created at the first countdown and kept; the application's sheet dispatch recognises it.
    kit::ActionSheet* cancelSheet() const { return cancelSheet_.get(); }

private:
    // Only create() makes one: the delayed snaps rely on shared ownership.
    struct CreateToken { };

public:
    CaptureSequencer(CreateToken, CaptureHost&);

private:
    int burstStart() const;
    void scheduleSnap();

    CaptureHost& host;
    bool takingPicture_ { false };
    int burstCount_ { 4 };
    std::shared_ptr<kit::Timer> timer; // the running countdown; null when none
    unsigned timerCount_ { 0 };
    std::shared_ptr<kit::ActionSheet> cancelSheet_;
    int buttonMutex_ { 0 };
    float zoomValue_ { 0 };
    float oldVolume_ { 0 };
};

}
