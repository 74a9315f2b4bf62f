#pragma once

#include "kit/foundation/Time.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/Button.h"

#include <memory>
#include <string>

namespace kit {
class Label;
}

namespace lumivane {

class SnapButtonViewDelegate;

// The shutter surface over the live preview. One finger: lifting it takes a picture if it
// stayed within the touch ring round the point where it landed (the ring is drawn after
// 0.5 s of holding). Two fingers: spreading or closing them changes the digital zoom, shown
// in a large label, which springs back into 1…3 when the gesture ends. Whether a picture
// may be taken is the delegate's to say; the capture and the preview's scale are the
// delegate's to do.
//
// Made by the main interface file and set up in awakeFromNib; the delegate is an outlet,
// not retained. The zoom label is a subview, owned through the subview list. Touches are
// not passed on to the button's own tracking, so its control actions never fire. Main
// thread only; the delayed ring display is a perform request on the main run loop, which
// retains the button until it fires or is cancelled (hence always shared-owned: create()).
class SnapButtonView final : public kit::Button {
public:
private:
    struct CreateToken { };

public:
    static std::shared_ptr<SnapButtonView> create(kit::Rect frame = {});
    SnapButtonView(CreateToken, kit::Rect frame);
    ~SnapButtonView() override;

    // "SnapButtonView" on "UIButton": the delayed selectors and the `delegate` outlet.
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    std::string_view className() const override { return "SnapButtonView"; }

    // Resets the gesture state, creates the zoom label and sets the background colour.
    void awakeFromNib() override;

    SnapButtonViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SnapButtonViewDelegate* delegate) { delegate_ = delegate; }

    // 1 gives a radius of 50 points, 2 gives 65, any other value 35.
    void setTouchRingSize(int size);
    // Disabling leaves lastZoom and the preview's scale as they are.
    void setZoomEnabled(bool enabled);
    // The current zoom factor, whatever zoomEnabled says.
    float zoom() const { return lastZoom; }

    void lengthenView(); // 320 × 427 at the origin: the options bar is hidden
    void shortenView(); // 320 × 340 at the origin: the options bar is shown
    void showTouchRing();
    // YES shows the label at once, in front; NO fades it out after 0.5 s over 0.2 s.
    void setShowZoomLabel(bool show);
    // Sets the label's text and redisplays only the label's rectangle of the button.
    void updateZoomText(float factor);
    // Ends a zoom gesture: springs the factor back into 1…3 and fades the label out.
    void endZoom();

    // Euclidean distance: differences in single precision, squares, sum and root in double.
    static float calculateDistanceFromPoint(kit::Point from, kit::Point to);
    // The zoom rate (z − 0.75) × (−0.2) × (z − 3.25), in double, as float.
    static float calculateChangeSpeed(float zoom);
    static std::string zoomText(float factor);

    void touchesBegan(const kit::TouchSet&, const kit::Event&) override;
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override;
    void touchesEnded(const kit::TouchSet&, const kit::Event&) override;
    // The system took the touches away: nothing is shot, the ring and any zoom end, and the
    // next press starts afresh.
    void touchesCancelled(const kit::TouchSet&, const kit::Event&) override;

    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    void dumpProperties(nlohmann::json&) const override;

    // The gesture state, for the view-tree dump and tests.
    kit::Point getTouchDownPoint() const { return touchDownPoint; }
    bool getSnapEnabled() const { return snapEnabled; }
    bool getWillSnap() const { return willSnap; }
    bool getTouchRing() const { return touchRing; }
    int getTouchRingRadius() const { return touchRingRadius; }
    bool getZoomEnabled() const { return zoomEnabled; }
    bool getZoomStarted() const { return zoomStarted; }
    float getLastSeparation() const { return lastSeparation; }
    kit::Label* getZoomLabel() const { return zoomLabel; }

    static constexpr kit::Rect zoomLabelFrame { 110, 60, 120, 40 };
    static constexpr kit::Seconds touchRingDelay { 0.5 }; // of holding before the ring shows

private:
    bool delegateAllowsSnap() const;
    void cancelDelayedRequests();
    // Shows the ring after touchRingDelay unless cancelled first.
    void requestTouchRing();
    // Takes the ring away and redraws, if it is drawn.
    void clearTouchRing();
    // The first two touches of the event, in enumeration order; false when there are fewer.
    bool firstTwoTouches(const kit::Event&, kit::Point& a, kit::Point& b) const;

    SnapButtonViewDelegate* delegate_ { nullptr };
    kit::Point touchDownPoint;
    bool snapEnabled { true };
    bool willSnap { false };
    bool touchRing { false };
    int touchRingRadius { 35 };
    bool zoomEnabled { true };
    bool zoomStarted { false };
    float lastZoom { 1.0f };
    float lastSeparation { 0 };
    kit::Label* zoomLabel { nullptr };
};

}
