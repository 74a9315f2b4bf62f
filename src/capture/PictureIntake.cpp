#include "capture/PictureIntake.h"

#include "capture/CaptureSequencer.h"
#include "capture/PictureIntakeHost.h"
#include "kit/foundation/Log.h"
#include "kit/ui/Label.h"
#include "platform/PlatformGeneration.h"
#include "processing/ImageRenderer.h"
#include "processing/OptionState.h"
#include "processing/ProcessData.h"

#include <nlohmann/json.hpp>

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

ShotInfo PictureIntake::shotInfo(const nlohmann::json& properties)
{
    ShotInfo shot;
    if (!properties.is_object())
        return shot;
    if (auto it = properties.find("RequestTime"); it != properties.end() && it->is_number_integer())
        shot.requested = std::chrono::system_clock::time_point(std::chrono::microseconds(it->get<int64_t>()));
    if (auto it = properties.find("Make"); it != properties.end() && it->is_string())
        shot.make = it->get<std::string>();
    if (auto it = properties.find("Model"); it != properties.end() && it->is_string())
        shot.model = it->get<std::string>();
    return shot;
}

std::string PictureIntake::softwareName()
{
    return isOlderPlatform() ? "Lumivane 2.2" : "Lumivane 3.0";
}

void PictureIntake::cameraControllerTookPicture(
    const kit::ImageRef& picture, const kit::ImageRef& preview, ShotInfo shot)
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
        if (shot.software.empty())
            shot.software = softwareName();
        float zoomValue = sequencer.zoomValue();
        const OptionState& options = host.optionState();
        int imageNumber = host.nextImageNumber();

        // The quick view's picture is shown before the record is queued, and the number is
        // raised only after, so a thumbnail and its files carry the same number.
        // Turned as the saved files are, so the shot looks in the quick view as in a viewer.
        const int orientation = options.recordAutoRotation() == 0 ? 1 : host.orientationStatus();
        if (auto thumbnail = renderer.transformImage(
                *preview, ImageRenderer::quickViewAngle(orientation), zoomValue, options.recordColor()))
            animatedPreview(thumbnail, imageNumber);
        else
            kit::log("Quick-view picture could not be made");

        auto record = std::make_shared<ProcessData>(preview, picture, imageNumber, options.recordColor(),
            options.recordSize(), host.orientationStatus(), options.recordAutoRotation(), zoomValue, std::move(shot));
        host.addToSaveQueue(std::move(record));
        host.increaseNextImageNumber();
    }

    // The older platform takes the next step when the camera reports it is ready again.
    if (!isOlderPlatform())
        sequencer.continueSequence();
}

}
