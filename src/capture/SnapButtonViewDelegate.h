#pragma once

namespace kit {
class Object;
class View;
}

namespace lumivane {

// What the shutter surface asks of and hands to its owner (the application delegate). The
// button decides nothing about capture itself: it asks snapEnabled before it arms a press or
// starts a zoom, sends performCapture when an armed one-finger press is released, and sends
// every new zoom factor to updateZoom. Main thread only.
class SnapButtonViewDelegate {
public:
    virtual ~SnapButtonViewDelegate() = default;
    // Whether a picture may be taken and zoom may be used now.
    virtual bool snapEnabled() = 0;
    // Cancels the self-timer; the button itself never sends it.
    virtual void stopTimer() = 0;
    // On every zoom step (animate false) and at the end of a zoom (animate true when the
    // factor sprang back into range).
    virtual void updateZoom(float zoom, bool animate) = 0;
    virtual void performCapture() = 0;
};

// The delegate's side of updateZoom: sets the live preview's transform to a uniform scale by
// (zoom, zoom) about its centre, inside a 0.1 s view animation with `animationDelegate`
// (not retained) when `animate`, at once otherwise. Stores nothing: the factor a shot uses
// is read back from the button.
void applyPreviewZoom(kit::View& cam, float zoom, bool animate, kit::Object* animationDelegate);

}
