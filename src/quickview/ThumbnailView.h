#pragma once

#include "kit/foundation/Time.h"
#include "kit/graphics/Image.h"
#include "kit/ui/View.h"

#include <memory>
#include <optional>

namespace kit {
class ImageView;
}

namespace lumivane {

class ThumbnailViewDelegate;
class ThumbnailViewManager;

// One recent shot on the camera page: the picture in a translucent grey frame, and the
// finger's gestures on it. A quick tap on the newest thumbnail fans the stack out or folds
// it; holding it for half a second enlarges it until the finger lifts; a sideways drag
// lifted more than 160 points away opens the delete and e-mail tab; moving up or down
// cancels. Where the view belongs, docked or enlarged, is always asked of its manager.
// Owned by the thumbnail manager (its list and the camera page); the manager and the
// delegate are not retained. Main thread only.
class ThumbnailView final : public kit::View {
public:
    static constexpr kit::Seconds blowupDelay { 0.5 };
    static constexpr kit::Seconds tapTime { 0.3 };
    static constexpr kit::Seconds blowupDuration { 0.1 };
    static constexpr kit::Seconds shrinkDuration { 0.3 };
    static constexpr kit::Seconds cancelDuration { 0.1 };
    // A drag lifted further than this, horizontally, from the touch-down opens the tab.
    static constexpr double deleteDistance = 160;
    // Vertical movement before a drag starts that cancels the gesture.
    static constexpr double verticalSlop = 15;
    // The part of the view's current width a sideways movement needs to start a drag.
    static constexpr double dragFraction = 0.25;
    // The picture's margin inside the view.
    static constexpr double margin = 8;

    // The picture at its own size needs a frame 16 points larger than the image.
    static std::shared_ptr<ThumbnailView> create(
        kit::Rect frame, kit::ImageRef image, ThumbnailViewDelegate* delegate, int index);
    ThumbnailView(kit::Rect frame, kit::ImageRef image, ThumbnailViewDelegate* delegate, int index);
    ~ThumbnailView() override;

    std::string_view className() const override { return "ThumbnailView"; }

    // The shot's image number, which names its files.
    int imageIndex() const { return imageIndex_; }
    kit::ImageView* imageView() const { return ui; }

    void setManager(ThumbnailViewManager* manager) { this->manager = manager; }
    ThumbnailViewManager* getManager() const { return manager; }
    // YES for the newest thumbnail only. Becoming inactive drops a pending or shown
    // enlargement and settles the view into its place in the stack.
    void setActive(bool);
    bool isActive() const { return activeFlag; }
    bool isDragging() const { return dragging; }

    // Enlarges the view to the manager's full size and centre.
    void blowup();
    // Returns to the docked size and place; the manager restores the stack's order after.
    void shrink();
    // Opens the tab when the touch was a drag lifted far enough from where it went down.
    void testForDelete(kit::Point liftPoint);

    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }

    void touchesBegan(const kit::TouchSet&, const kit::Event&) override;
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override;
    void touchesEnded(const kit::TouchSet&, const kit::Event&) override;
    // Cancelled touches are not handled: a scheduled enlargement still happens.
    void touchesCancelled(const kit::TouchSet&, const kit::Event&) override { }

    void dumpProperties(nlohmann::json&) const override;

private:
    bool acceptsTouches() const;
    kit::Point location(const kit::TouchSet&) const;
    void cancelGesture(kit::Point);

    kit::ImageView* ui { nullptr };
    int imageIndex_;
    ThumbnailViewDelegate* delegate;
    ThumbnailViewManager* manager { nullptr };
    bool activeFlag { true };
    kit::Point touchDownPoint;
    double smallCenterY { 0 };
    bool dragging { false };
    bool stopDrag { false };
    std::optional<kit::MonotonicTime> downTimeLimit;
};

}
