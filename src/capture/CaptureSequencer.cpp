#include "capture/CaptureSequencer.h"

#include "capture/CaptureHost.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Label.h"
#include "platform/PlatformGeneration.h"
#include "processing/OptionState.h"

#include <string>

namespace lumivane {

namespace {

// The delayed snap's name, by which the run loop cancels it.
constexpr const char* snapSelector = "snap";

}

const kit::ObjectClass& CaptureSequencer::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<CaptureSequencer>("CaptureSequencer")
                                              .selector(snapSelector, &CaptureSequencer::snap)
                                              .selector("performCapture", &CaptureSequencer::performCapture)
                                              .selector("stopTimer", &CaptureSequencer::stopTimer)
                                              .selector("showCancel", &CaptureSequencer::showCancel)
                                              .selector("timerFired:", &CaptureSequencer::timerFired)
                                              .selector("hardwareSnap:", &CaptureSequencer::hardwareSnap);
    return table;
}

std::shared_ptr<CaptureSequencer> CaptureSequencer::create(CaptureHost& host)
{
    return std::make_shared<CaptureSequencer>(CreateToken {}, host);
}

CaptureSequencer::CaptureSequencer(CreateToken, CaptureHost& host)
    : host(host)
{
}

CaptureSequencer::~CaptureSequencer()
{
    // No delayed snap can be pending: each retains the sequencer until it fires or is
    // cancelled.
    if (timer)
        timer->invalidate();
}

int CaptureSequencer::burstStart() const
{
    // A burst takes the pictures numbered 1, 2 and 3; a single shot is number 4, the last.
    return host.optionState().isBurst() ? 1 : 4;
}

void CaptureSequencer::scheduleSnap()
{
    // The snap keeps the sequencer alive until it fires or is cancelled.
    auto self = std::static_pointer_cast<CaptureSequencer>(shared_from_this());
    kit::RunLoop::main().perform(*this, snapSelector, snapDelay, [self] { self->snap(); });
}

void CaptureSequencer::performCapture()
{
    // Until the camera-roll scan has set the picture number, a picture could not be saved:
    // refuse the press rather than play the shutter for a shot that would be lost.
    if (!host.isSaveQueueReady()) {
        kit::log(host.isSaveQueueStarted() ? "Not ready to take pictures yet: the camera roll is still being read"
                                           : "Not ready to take pictures yet: the processing thread has not started, "
                                             "the camera roll is not read yet");
        return;
    }
    if (host.isSaveQueueFull()) {
        kit::log("Saving to disk Wait!!!");
        return;
    }
    if (takingPicture_)
        return;
    // Every refusal comes before the shutter sounds: a press that cannot become a saved
    // picture must not sound as if it did. Without a camera no answer would ever come.
    if (!host.hasCamera()) {
        kit::log("No camera: picture refused (choose one with --camera; --list-cameras lists them)");
        return;
    }
    if (!host.cameraHasFrame()) {
        kit::log("No picture from the camera yet: picture refused");
        return;
    }
    if (host.isCameraRollFull()) {
        kit::log("Camera roll full: every shot folder up to 999 is full, picture refused");
        host.showCameraRollFull();
        return;
    }
    if (!host.canSavePictures()) {
        kit::log("Pictures cannot be saved: picture refused; checking the camera roll again");
        host.recheckCameraRoll();
        return;
    }

    host.reportUsageEvent("TakePicture");
    takingPicture_ = true;
    host.hideDelete();
    burstCount_ = burstStart();

    if (host.optionState().timerStatus == TimerMode::Off) {
        snap();
        return;
    }

    showCancel();
    if (auto* label = host.burstText())
        label->setTextColor(kit::Color::yellowColor());
    timerCount_ = 0;
    if (timer)
        timer->invalidate();
    timer = kit::RunLoop::main().scheduleTimer(timerInterval, true, [this](kit::Timer&) { timerFired(); });
}

bool CaptureSequencer::snapEnabled()
{
    return !host.deleteButtonShowing() && !takingPicture_;
}

void CaptureSequencer::showCancel()
{
    if (!cancelSheet_) {
        cancelSheet_ = kit::ActionSheet::create({ 0, 427, 320, 53 });
        cancelSheet_->addButtonWithTitle("Cancel Timer");
        cancelSheet_->setActionSheetStyle(kit::ActionSheetStyle::BlackTranslucent);
        cancelSheet_->setDelegate(host.actionSheetDelegate());
    }
    if (auto* page = host.mainView())
        cancelSheet_->showInView(page);
}

void CaptureSequencer::timerFired()
{
    // One tick a second: the figure counts down from the countdown's seconds.
    auto n = unsigned(countdownLength(host.optionState().timerStatus).count());
    auto* label = host.burstText();
    if (label) {
        label->setText(std::to_string(int(n) - int(timerCount_)));
        label->setHidden(false);
    }
    // The self-timer option stays usable during a countdown: a length shortened below the
    // ticks already counted ends the countdown at this tick instead of never.
    if (timerCount_ >= n) {
        burstCount_ = burstStart();
        if (label)
            label->setHidden(true);
        if (timer)
            timer->invalidate();
        if (cancelSheet_)
            cancelSheet_->dismissWithClickedButtonIndex(0, true);
        scheduleSnap();
        timer = nullptr;
    }
    ++timerCount_;
}

void CaptureSequencer::stopTimer()
{
    if (auto* label = host.burstText())
        label->setHidden(true);
    if (timer)
        timer->invalidate();
    timer = nullptr;
    takingPicture_ = false;
}

void CaptureSequencer::snap()
{
    // A countdown or a burst outlives the checks of its press: the camera may have gone, or
    // been switched to one that has sent no picture yet. Such a snap would sound for a
    // picture that never comes, so it ends the sequence without a sound instead.
    if (!host.hasCamera() || !host.cameraHasFrame()) {
        kit::log(host.hasCamera() ? "No picture from the camera now: the capture sequence ends"
                                  : "No camera now: the capture sequence ends");
        resetCaptureState();
        return;
    }
    if (!host.optionState().isQuiet())
        host.playShutterSound();
    zoomValue_ = host.shutterZoom();
    if (isOlderPlatform())
        host.capturePhoto();
    else
        host.capturePhoto(0);
}

void CaptureSequencer::hardwareSnap()
{
    if (buttonMutex_ != 0) {
        // The notification caused by our own volume reset (older platform) or by a press
        // made while performCapture runs.
        buttonMutex_ = 0;
        return;
    }
    if (!isOlderPlatform()) {
        buttonMutex_ = 1;
        performCapture();
        buttonMutex_ = 0;
        return;
    }

    float volume = 0;
    std::string category;
    if (!host.getActiveCategoryVolume(volume, category)) {
        kit::log("Volume change ignored: the audio service gave no volume");
        return;
    }
    if (category == "Ringtone")
        performCapture();
    // Only a reset that moves the volume causes the notification that clears the guard; a
    // guard left set by a reset that changed nothing would swallow the next press.
    if (volume != oldVolume_) {
        buttonMutex_ = 1;
        host.setActiveCategoryVolumeTo(oldVolume_);
    }
}

void CaptureSequencer::cameraControllerReadyStateChanged(bool isReady)
{
    kit::logf("Camera ready state changed: isReady %d, burstCount %d", isReady ? 1 : 0, burstCount_);
    if (!isOlderPlatform() || !isReady)
        return;
    if (burstCount_ <= 2) {
        ++burstCount_;
        scheduleSnap();
        return;
    }
    takingPicture_ = false;
}

void CaptureSequencer::cameraFailedToCapture()
{
    if (!takingPicture_ || timer) {
        kit::log("The camera could not take a picture; no capture sequence was waiting for it");
        return;
    }
    kit::log("The camera could not take the picture; the capture sequence ends");
    takingPicture_ = false;
    burstCount_ = 4;
}

void CaptureSequencer::continueSequence()
{
    if (burstCount_ > 2) {
        takingPicture_ = false;
        return;
    }
    ++burstCount_;
    scheduleSnap();
}

void CaptureSequencer::resetCaptureState()
{
    burstCount_ = 4;
    takingPicture_ = false;
}

void CaptureSequencer::cancelPendingRequests()
{
    kit::RunLoop::main().cancelPreviousPerformRequests(*this);
    if (timer)
        timer->invalidate();
    timer = nullptr;
}

}
