#include "capture/CaptureSequencer.h"

#include "capture/CaptureHost.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Label.h"
#include "platform/PlatformGeneration.h"

#include <string>

namespace lumivane {

namespace {

constexpr std::string_view snapSelector = "snap";
constexpr std::string_view performCaptureSelector = "performCapture";
constexpr std::string_view stopTimerSelector = "stopTimer";
constexpr std::string_view showCancelSelector = "showCancel";
constexpr std::string_view timerFiredSelector = "timerFired:";
constexpr std::string_view hardwareSnapSelector = "hardwareSnap:";

}

std::shared_ptr<CaptureSequencer> CaptureSequencer::create(CaptureHost& host)
{
    return std::make_shared<CaptureSequencer>(host);
}

CaptureSequencer::CaptureSequencer(CaptureHost& host)
    : host(host)
{
}

CaptureSequencer::~CaptureSequencer()
{
    // Delayed snaps retain a shared-owned sequencer; only one owned some other way can go
    // while one waits.
    if (unretainedRequests_)
        kit::RunLoop::main().cancelPreviousPerformRequests(*this);
    if (timer)
        timer->invalidate();
}

bool CaptureSequencer::hasSelector(std::string_view selector) const
{
    return selector == snapSelector || selector == performCaptureSelector || selector == stopTimerSelector
        || selector == showCancelSelector || selector == timerFiredSelector || selector == hardwareSnapSelector;
}

bool CaptureSequencer::invokeSelector(std::string_view selector, kit::Object* argument)
{
    if (selector == snapSelector)
        snap();
    else if (selector == performCaptureSelector)
        performCapture();
    else if (selector == stopTimerSelector)
        stopTimer();
    else if (selector == showCancelSelector)
        showCancel();
    else if (selector == timerFiredSelector)
        timerFired();
    else if (selector == hardwareSnapSelector)
        hardwareSnap();
    else
        return kit::Object::invokeSelector(selector, argument);
    return true;
}

unsigned CaptureSequencer::countdownSeconds(int timerStatus)
{
    switch (timerStatus) {
    case 1:
        return 2;
    case 2:
        return 5;
    case 3:
        return 10;
    default:
        return 0;
    }
}

int CaptureSequencer::burstStart() const
{
    // A burst takes the pictures numbered 1, 2 and 3; a single shot is number 4, the last.
    return host.burstStatus() != 0 ? 1 : 4;
}

void CaptureSequencer::scheduleSnap()
{
    if (weak_from_this().expired())
        unretainedRequests_ = true;
    kit::RunLoop::main().perform(*this, std::string(snapSelector), kit::Seconds(snapDelay), [this] { snap(); });
}

void CaptureSequencer::performCapture()
{
    // Until the camera-roll scan has set the picture number, a picture could not be saved:
    // refuse the press rather than play the shutter for a shot that would be lost.
    if (!host.isSaveQueueReady()) {
        kit::log("Not ready to take pictures yet: the camera roll is still being read");
        return;
    }
    if (host.isSaveQueueFull()) {
        kit::log("Saving to disk Wait!!!");
        return;
    }
    if (takingPicture_)
        return;
    if (host.isCameraRollFull()) {
        kit::log("Camera roll full: every shot folder up to 999 is full, picture refused");
        host.showCameraRollFull();
        return;
    }

    host.reportUsageEvent("TakePicture");
    takingPicture_ = true;
    host.hideDelete();
    burstCount_ = burstStart();

    if (host.timerStatus() == 0) {
        snap();
        return;
    }

    showCancel();
    if (auto* label = host.burstText())
        label->setTextColor(kit::Color::yellowColor());
    timerCount_ = 0;
    if (timer)
        timer->invalidate();
    timer = kit::RunLoop::main().scheduleTimer(kit::Seconds(timerInterval), true, [this](kit::Timer&) { timerFired(); });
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
    unsigned n = countdownSeconds(host.timerStatus());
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
    if (host.soundStatus() == 0)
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
    unretainedRequests_ = false;
    if (timer)
        timer->invalidate();
    timer = nullptr;
}

}
