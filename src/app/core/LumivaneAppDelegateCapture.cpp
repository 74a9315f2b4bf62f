// The delegate's side of capture: the host interfaces through which the capture sequence
// and the picture intake reach the save queue, the camera roll, the camera, the views and
// the option state, and the messages the shutter surface, the volume buttons and the
// camera send, passed on to them.

#include "app/core/LumivaneAppDelegateHosts.h"

#include "capture/CaptureHost.h"
#include "capture/CaptureSequencer.h"
#include "capture/GlowingCircleView.h"
#include "capture/PictureIntake.h"
#include "capture/PictureIntakeHost.h"
#include "capture/SnapButtonView.h"
#include "kit/foundation/RunLoop.h"
#include "platform/AudioService.h"
#include "platform/CameraView.h"
#include "platform/UsageReporter.h"
#include "processing/CameraRoll.h"
#include "processing/ImageRenderer.h"
#include "processing/ProcessData.h"
#include "processing/SaveQueue.h"

using namespace kit;

namespace lumivane {

void LumivaneAppDelegate::createCaptureParts()
{
    captureHost = std::make_unique<CaptureHostAdapter>(*this);
    intakeHost = std::make_unique<PictureIntakeHostAdapter>(*this);
    sequencer = CaptureSequencer::create(*captureHost);
    previewRenderer = std::make_unique<ImageRenderer>(renderer->settings());
    intake = std::make_unique<PictureIntake>(*intakeHost, *sequencer, *previewRenderer);
}

void LumivaneAppDelegate::hardwareSnap(const Notification&)
{
    sequencer->hardwareSnap();
}

void LumivaneAppDelegate::performCapture()
{
    sequencer->performCapture();
}

bool LumivaneAppDelegate::snapEnabled()
{
    return sequencer->snapEnabled();
}

void LumivaneAppDelegate::snap()
{
    sequencer->snap();
}

void LumivaneAppDelegate::stopTimer()
{
    sequencer->stopTimer();
}

bool LumivaneAppDelegate::takingPicture() const
{
    return sequencer->takingPicture();
}

bool LumivaneAppDelegate::hasShotsInProgress() const
{
    return cc && (sequencer->takingPicture() || cc->pendingCaptureCount() > 0);
}

void LumivaneAppDelegate::updateZoom(float zoom, bool animate)
{
    if (cam)
        applyPreviewZoom(*cam, zoom, animate, this);
}

void LumivaneAppDelegate::cameraControllerTookPicture(CameraController&, ImageRef picture, ImageRef preview,
    const std::vector<uint8_t>&, const nlohmann::json& imageProperties)
{
    intake->cameraControllerTookPicture(picture, preview, PictureIntake::shotInfo(imageProperties));
}

void LumivaneAppDelegate::cameraControllerReadyStateChanged(CameraController& controller)
{
    sequencer->cameraControllerReadyStateChanged(controller.isReady());
}

void LumivaneAppDelegate::cameraControllerFailedToCapture(CameraController&)
{
    sequencer->cameraFailedToCapture();
}

}
