#pragma once

#include "kit/graphics/Image.h"
#include "kit/ui/View.h"

#include <memory>

namespace lumivane {

// The camera preview view: shows the camera controller's live picture, scaled to fill
// its bounds without distortion (centred, the overflow cut off), and black before the
// first frame. It repaints whenever the controller has a new frame. Its transform (the
// zoom) is applied by the compositor like any view's. Main thread only.
class CameraView final : public kit::View {
public:
    static std::shared_ptr<CameraView> create(kit::Rect frame = {});
    explicit CameraView(kit::Rect frame = {});
    ~CameraView() override;

    // "PLCameraView" on the reference platform, "CameraView" on the older one.
    std::string_view className() const override;

    // The shutter sound (counted instead of played when headless or without sound).
    void playShutterSound();
    int shutterSoundCount() const { return shutterSoundCount_; }

    // The frame shown, and where it lands in the bounds.
    const kit::ImageRef& frameShown() const { return frame_; }
    kit::Rect frameRect() const;

    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    kit::ImageRef frame_;
    int shutterSoundCount_ { 0 };
};

}
