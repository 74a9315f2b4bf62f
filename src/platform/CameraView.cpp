#include "platform/CameraView.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "platform/CameraController.h"
#include "platform/PlatformGeneration.h"
#include "platform/ShutterSound.h"

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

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
    kit::NotificationCenter::defaultCenter().addObserver(this, CameraController::previewFrameDidChangeNotification,
        nullptr, [this](const kit::Notification& notification) {
            auto* controller = dynamic_cast<CameraController*>(notification.object);
            if (!controller)
                return;
            controller_ = controller->weak_from_this();
            hasLiveFrame_ = controller->frameCount() > 0 && !controller->hasFailed();
            frameDrawn_ = false;
            if (!hasLiveFrame_)
                frame_ = nullptr;
            if (controller->hasFailed())
                setShowsNoCameraMessage(true);
            else if (hasLiveFrame_ && showsNoCameraMessage())
                setShowsNoCameraMessage(false); // the camera is back
            setNeedsDisplay();
        });
}

bool CameraView::showsNoCameraMessage() const
{
    return noCameraMessage_ && !noCameraMessage_->isHidden();
}

std::shared_ptr<kit::View> CameraView::createNoCameraMessage(kit::Rect frame)
{
    auto message = kit::View::create(frame);
    message->setBackgroundColor(kit::Color::clearColor());
    message->setOpaque(false);
    message->setUserInteractionEnabled(false);
    // In the upper middle of the picture, clear of the shutter's label and the options bar.
    const double width = frame.width() - 40, top = frame.height() * 0.25;
    auto title = kit::Label::create({ 20, top, width, 30 });
    auto hint = kit::Label::create({ 20, top + 34, width, 96 });
    const auto& bundle = kit::Bundle::mainBundle();
    if (CameraController::wasAccessRefused()) {
        title->setText(bundle.localizedString("NOCAMERAACCESSTITLE", "Camera access refused"));
        hint->setText(bundle.localizedString("NOCAMERAACCESSHINT",
            "The desktop's camera portal refused access to the camera. Allow Lumivane to use the camera in the "
            "desktop's privacy settings, then start it again."));
    } else {
        title->setText(bundle.localizedString("NOCAMERATITLE", "No camera found"));
        hint->setText(bundle.localizedString("NOCAMERAHINT",
            "Choose one by starting the program with --camera (pipewire, v4l2, v4l2:/dev/videoN, folder:DIR or "
            "synthetic); --list-cameras lists the cameras it can use."));
    }
    title->setFont(kit::Font::boldSystemFont(22));
    hint->setFont(kit::Font::systemFont(15));
    hint->setNumberOfLines(0);
    for (const auto& label : { title, hint }) {
        label->setBackgroundColor(kit::Color::clearColor());
        label->setOpaque(false);
        label->setTextColor(kit::Color::whiteColor());
        label->setTextAlignment(kit::TextAlignment::Center);
        message->addSubview(label);
    }
    return message;
}

void CameraView::setShowsNoCameraMessage(bool shows)
{
    if (!noCameraMessage_) {
        if (!shows)
            return;
        auto message = createNoCameraMessage(bounds());
        noCameraMessage_ = message.get();
        addSubview(message);
    }
    noCameraMessage_->setHidden(!shows);
}

CameraView::~CameraView()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

const kit::ObjectClass& CameraView::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<CameraView>(
        "PLCameraView", kit::View::staticObjectClass())
                                              .factory([] { return CameraView::create(); });
    return table;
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

const kit::ImageRef& CameraView::frameShown() const
{
    static const kit::ImageRef none;
    if (frameDrawn_ || !hasLiveFrame_)
        return frame_;
    auto object = controller_.lock();
    return object ? static_cast<const CameraController&>(*object).previewFrame() : none;
}

kit::Rect CameraView::frameRect() const
{
    if (!hasLiveFrame_)
        return {};
    // Live frames are 4:3 at whatever size they are asked for.
    return kit::ImageView::fitRect({ CameraController::previewWidth, CameraController::previewHeight }, bounds(),
        kit::ContentMode::ScaleAspectFill);
}

bool CameraView::isOpaqueWhenDrawn() const
{
    const kit::Rect rect = frameRect();
    return backgroundColor().alpha >= 1 && !rect.isEmpty() && rect.intersection(bounds()) == bounds();
}

void CameraView::drawRect(kit::GraphicsContext& context, kit::Rect)
{
    auto object = controller_.lock();
    auto* controller = static_cast<CameraController*>(object.get());
    const kit::Rect rect = frameRect();
    // What the compositor was told it would find painted, when no frame comes.
    auto paintBackground = [&] {
        if (isOpaqueWhenDrawn()) {
            context.setFillColor(backgroundColor());
            context.fillRect(bounds());
        }
    };
    if (!controller || rect.isEmpty()) {
        paintBackground();
        return;
    }
    // The live picture's size in device pixels: the frame is made at it and drawn one to one.
    double width = rect.width(), height = rect.height();
    cairo_user_to_device_distance(context.cairo(), &width, &height);
    takeLiveFrame(*controller, width, height);
    if (!frame_ || frame_->hasAlpha())
        paintBackground();
    if (!frame_)
        return;
    context.saveGState();
    context.clipToRect(bounds());
    context.drawImage(*frame_, rect);
    context.restoreGState();
}

void CameraView::takeLiveFrame(CameraController& controller, double width, double height)
{
    constexpr double largest = 8192;
    const int pixelWidth = int(std::lround(std::min(std::abs(width), largest)));
    const int pixelHeight = int(std::lround(std::min(std::abs(height), largest)));
    frame_ = controller.liveFrame(std::max(1, pixelWidth), std::max(1, pixelHeight));
    frameDrawn_ = true;
}

std::optional<kit::View::OpaquePicture> CameraView::opaquePicture(double pixelsPerPoint)
{
    auto object = controller_.lock();
    auto* controller = static_cast<CameraController*>(object.get());
    const kit::Rect rect = frameRect();
    if (!controller || !isOpaqueWhenDrawn())
        return std::nullopt;
    takeLiveFrame(*controller, rect.width() * pixelsPerPoint, rect.height() * pixelsPerPoint);
    if (!frame_ || frame_->hasAlpha())
        return std::nullopt;
    return OpaquePicture { frame_, rect };
}

void CameraView::dumpProperties(nlohmann::json& json) const
{
    kit::View::dumpProperties(json);
    auto object = controller_.lock();
    const auto* controller = static_cast<const CameraController*>(object.get());
    json["framesDelivered"] = controller ? controller->frameCount() : 0;
    json["liveFramesMade"] = controller ? controller->liveFramesMade() : 0;
}

}
