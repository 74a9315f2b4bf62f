#include "capture/PictureIntake.h"

#include "capture/CaptureSequencer.h"
#include "capture/PictureIntakeHost.h"
#include "kit/foundation/Log.h"
#include "kit/ui/Label.h"
#include "platform/PlatformGeneration.h"
#include "processing/ImageRenderer.h"
#include "processing/ProcessData.h"

namespace lumivane {

PictureIntake::PictureIntake(PictureIntakeHost& host, CaptureSequencer& sequencer, ImageRenderer& renderer)
    : host(host)
    , sequencer(sequencer)
    , renderer(renderer)
{
}

kit::Rect PictureIntake::previewViewFrame(const kit::Image& image)
{
    return { 0, 0, double(image.width()) + 16, double(image.height()) + 16 };
}

void PictureIntake::animatedPreview(const kit::ImageRef& image, int index)
{
    if (auto view = host.createPreviewViewWithImage(image, index))
        host.addPreview(std::move(view));
    if (host.previewManagerEnabled() && !host.optionsBarHidden())
        host.hideOptionsBar();
}

void PictureIntake::cameraControllerTookPicture(const kit::ImageRef& picture, const kit::ImageRef& preview)
{
    if (auto* label = host.burstText())
        label->setHidden(true);

    if (!picture || !preview) {
        kit::log("Picture dropped: the camera delivered no image");
    } else if (!host.isSaveQueueReady()) {
        // Only an unasked-for picture can come this early (presses are refused until the
        // queue is ready), so no shutter was heard for it.
        kit::log("Picture dropped: the camera roll is not ready to number it yet");
    } else {
        float zoomValue = sequencer.zoomValue();
        int colorStatus = host.colorStatus();
        int imageNumber = host.nextImageNumber();

        // The quick view's picture is shown before the record is queued, and the number is
        // raised only after, so a thumbnail and its files carry the same number.
        if (auto thumbnail = renderer.transformImage(*preview, 270.0f, zoomValue, colorStatus))
            animatedPreview(thumbnail, imageNumber);
        else
            kit::log("Quick-view picture could not be made");

        auto record = std::make_shared<ProcessData>(preview, picture, imageNumber, colorStatus, host.sizeStatus() + 1,
            host.orientationStatus(), host.rotateStatus() == 0 ? 1 : 0, zoomValue);
        host.addToSaveQueue(std::move(record));
        host.increaseNextImageNumber();
    }

    // The older platform takes the next step when the camera reports it is ready again.
    if (!isOlderPlatform())
        sequencer.continueSequence();
}

}
