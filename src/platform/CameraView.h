#pragma once

#include "kit/graphics/Image.h"
#include "kit/ui/View.h"

#include <memory>

namespace lumivane {

class CameraController;

// The camera preview view: shows the camera controller's live picture, scaled to fill
// its bounds without distortion (centred, the overflow cut off), and black before the
// first frame. It repaints whenever the controller has a new frame, asking the controller
// for the frame at the size it covers in device pixels, so that at any scale the picture
// is made from the camera's frame rather than a small one blown up. Its transform (the
// zoom) is applied by the compositor like any view's. Without a camera (none could be
// opened, or it was lost) it says so in the middle of the picture, with how to choose
// one. Main thread only.
class CameraView final : public kit::View {
public:
    static std::shared_ptr<CameraView> create(kit::Rect frame = {});
    explicit CameraView(kit::Rect frame = {});
    ~CameraView() override;

    // "PLCameraView" on the reference platform, "CameraView" on the older one.
    std::string_view className() const override;
    // Made by create(); registered under the platform's name (CameraClasses.h).
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    // The shutter sound (counted instead of played when headless or without sound).
    void playShutterSound();
    int shutterSoundCount() const { return shutterSoundCount_; }

    // Shows or hides the message that there is no camera and how to choose one. The view
    // shows it on its own when the controller reports the camera lost; the application
    // tells it when no camera could be opened at all.
    void setShowsNoCameraMessage(bool);
    bool showsNoCameraMessage() const;
    // The message itself, filling `frame`: for a camera page that has no preview view at all
    // (no camera classes without a camera). It takes no touches.
    static std::shared_ptr<kit::View> createNoCameraMessage(kit::Rect frame);

    // The live frame: the one drawn last (at the device pixel size of frameRect()), or the
    // controller's at preview size while the newest has not been drawn yet; null before the
    // first frame. And where the live picture lands in the bounds (empty before then).
    const kit::ImageRef& frameShown() const;
    kit::Rect frameRect() const;

    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }
    // A new frame is a new picture throughout.
    bool isRedrawnWhole() const override { return true; }
    // With a live frame, the picture fills the view (drawRect paints black when it cannot).
    bool isOpaqueWhenDrawn() const override;
    // The live frame, when it fills the view and has no alpha.
    std::optional<OpaquePicture> opaquePicture(double pixelsPerPoint) override;
    // Adds "framesDelivered" (the camera's frames so far) and "liveFramesMade" (those made
    // into a live picture, which only drawing the view or asking for frameShown() does).
    void dumpProperties(nlohmann::json&) const override;

private:
    // Asks the controller for the live frame at the size `rect` covers in device pixels.
    void takeLiveFrame(CameraController&, double pixelWidth, double pixelHeight);

    // The controller whose frames are shown (the one that posted the last frame).
    std::weak_ptr<kit::Object> controller_;
    bool hasLiveFrame_ { false };
    bool frameDrawn_ { false };
    kit::ImageRef frame_;
    // The no-camera message, made the first time it is shown.
    kit::View* noCameraMessage_ { nullptr };
    int shutterSoundCount_ { 0 };
};

}
