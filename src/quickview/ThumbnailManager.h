#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"
#include "quickview/ThumbnailViewManager.h"

#include <memory>
#include <vector>

namespace kit {
class View;
}

namespace lumivane {

class ThumbnailView;
class ThumbnailViewDelegate;

// The quick view's stack: the thumbnails of the last four shots on the camera page, docked
// at its left or right edge, the newest in front at the dock point and each older one a
// little higher; fanned out upwards on a tap so every one can be reached. It follows the
// quick-view option (on/off, edge), moves off the screen while the options bar is shown,
// and remembers the thumbnail touched last, which the delete and e-mail tab acts on. Every
// change slides into place in 0.3 s. Made once at launch; it retains the camera page and
// owns its thumbnails. Main thread only.
class ThumbnailManager final : public kit::Object, public ThumbnailViewManager {
public:
    static constexpr size_t maximumCount = 4;
    static constexpr kit::Seconds animationDuration { 0.3 };
    // The dock point lies this far inside the edge (outside while hidden), at dockY.
    static constexpr double dockInset = 31.6;
    static constexpr double dockY = 360;
    static constexpr double fannedSpacing = 84.2;
    // A folded stack spans this many points (in whole steps).
    static constexpr int foldedSpan = 15;

    static std::shared_ptr<ThumbnailManager> create(std::shared_ptr<kit::View> superview, int side);
    ThumbnailManager(std::shared_ptr<kit::View> superview, int side);
    // The thumbnails may outlive it on the page: they are told they have no manager now.
    ~ThumbnailManager() override;

    std::string_view className() const override { return "ThumbnailManager"; }
    // Answers "restoreOrder", the thumbnails' shrink animations' end notice.
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Told to close the tab whenever the stack changes its mode; not retained.
    void setDelegate(ThumbnailViewDelegate* delegate) { this->delegate = delegate; }

    // Adds a new newest thumbnail; the manager owns it from now on. A fifth pushes out
    // the oldest.
    void addPreview(std::shared_ptr<ThumbnailView>);
    void removePreview(ThumbnailView*);
    // Removes the selected thumbnail (only redraws without one); the selection is cleared.
    void removeSelectedImage();
    void setSelectedImage(ThumbnailView* view) override { selectedImage = view; }
    ThumbnailView* getSelectedImage() const { return selectedImage; }
    // The selected thumbnail's image number; 0 without a selection.
    int selectedImageIndex() const;

    void setEnabled(bool);
    bool enabled() const { return enabled_; }
    void setHidden(bool);
    bool hidden() const { return hidden_; }
    void setDockSide(int);
    int dockSide() const override { return side; }
    bool getFanout() const override { return fanout; }
    void setFanout(bool) override;

    kit::Point fullCenter() const override { return fullCenter_; }
    kit::Point smallCenter() const override { return smallCenter_; }
    kit::AffineTransform fullTransform() const override { return fullTransform_; }
    kit::AffineTransform smallTransform() const override { return smallTransform_; }
    kit::Point smallCenterForPreview(const ThumbnailView*) const override;
    double previewAlpha() const { return previewAlpha_; }

    void updateCenters();
    // Animates every thumbnail to its docked place; only the newest stays active.
    void redraw();
    void restoreOrder() override;

    // The thumbnails, oldest first.
    const std::vector<std::shared_ptr<ThumbnailView>>& previews() const { return prevArray; }

private:
    double spacing() const;
    void forget(ThumbnailView*);

    std::vector<std::shared_ptr<ThumbnailView>> prevArray;
    int side;
    std::shared_ptr<kit::View> superview;
    kit::Point fullCenter_;
    kit::Point smallCenter_;
    kit::AffineTransform fullTransform_ { kit::AffineTransform::makeScale(1, 1) };
    kit::AffineTransform smallTransform_ { kit::AffineTransform::makeScale(0.2, 0.2) };
    bool fanout { false };
    ThumbnailView* selectedImage { nullptr };
    double previewAlpha_ { 1.0 };
    ThumbnailViewDelegate* delegate { nullptr };
    bool enabled_ { false };
    bool hidden_ { false };
};

}
