#include "platform/CameraView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/ImageView.h"
#include "platform/CameraController.h"
#include "platform/PlatformGeneration.h"
#include "platform/ShutterSound.h"

namespace lumivane {

std::shared_ptr<CameraView> CameraView::create(kit::Rect frame)
{
    return std::make_shared<CameraView>(frame);
}

CameraView::CameraView(kit::Rect frame)
    : kit::View(frame)
{
    setBackgroundColor(kit::Color::blackColor());
    setOpaque(true);
    kit::NotificationCenter::defaultCenter().addObserver(this, CameraController::previewFrameDidChangeNotification, nullptr,
        [this](const kit::Notification& notification) {
            auto* controller = dynamic_cast<CameraController*>(notification.object);
            if (!controller)
                return;
            frame_ = controller->previewFrame();
            setNeedsDisplay();
        });
}

CameraView::~CameraView()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

std::string_view CameraView::className() const
{
    return isOlderPlatform() ? "CameraView" : "PLCameraView";
}

void CameraView::playShutterSound()
{
    ++shutterSoundCount_;
    ShutterSound::shared().play();
}

kit::Rect CameraView::frameRect() const
{
    if (!frame_)
        return {};
    return kit::ImageView::fitRect(frame_->size(), bounds(), kit::ContentMode::ScaleAspectFill);
}

void CameraView::drawRect(kit::GraphicsContext& context, kit::Rect)
{
    if (!frame_)
        return;
    context.saveGState();
    context.clipToRect(bounds());
    context.drawImage(*frame_, frameRect());
    context.restoreGState();
}

}
