#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Time.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/Touch.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class GraphicsContext;
class Image;
class Layer;
class Window;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// The window system's view: a rectangle in its superview with a transform, alpha and
// subviews it owns, drawn by drawRect and receiving touches. Lives on the main thread.
//
// Geometry is the platform's: `center` and `bounds` are the model; `frame` is derived
// (the bounding box of the bounds under the transform about the centre); setting the
// frame sets centre and bounds size. Inside view-animation blocks the model value
// changes at once and the presentation value is interpolated for drawing.
class View : public Object {
public:
    static std::shared_ptr<View> create(Rect frame = {});
    explicit View(Rect frame = {});
    ~View() override;

    std::string_view className() const override { return "UIView"; }
    // The table of the class's selectors and outlets, and how the registry makes one.
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Geometry (model values).
    Rect frame() const;
    void setFrame(Rect);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect);
    Point center() const { return center_; }
    void setCenter(Point);
    AffineTransform transform() const { return transform_; }
    void setTransform(AffineTransform);

    // Appearance.
    double alpha() const { return alpha_; }
    void setAlpha(double);
    bool isHidden() const { return hidden_; }
    void setHidden(bool);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips)
    {
        clipsToBounds_ = clips;
        setNeedsDisplay();
    }

    // Interaction.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Hierarchy. A superview owns its subviews; subviews are ordered back to front.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View>);
    void insertSubview(std::shared_ptr<View>, size_t index);
    void insertSubviewAbove(std::shared_ptr<View>, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View>, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View*);
    void sendSubviewToBack(const View*);
    std::optional<size_t> indexOfSubview(const View*) const;
    bool isDescendantOfView(const View*) const;
    View* viewWithTag(int tag);
    virtual Window* window() const;
    std::shared_ptr<View> sharedView() { return std::static_pointer_cast<View>(shared_from_this()); }

    // Called around hierarchy changes, for subclasses.
    virtual void didAddSubview(View*) { }
    virtual void willRemoveSubview(View*) { }
    virtual void didMoveToSuperview() { }
    virtual void didMoveToWindow() { }

    // Display. Marks the view (or part of it) for redrawing at the next composition.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(Rect);
    bool needsDisplay() const { return !dirtyRect_.isEmpty(); }
    Rect dirtyRect() const { return dirtyRect_; }
    void clearNeedsDisplay() { dirtyRect_ = {}; }
    // Moves on whenever the view is marked for display (and differs between views ever made),
    // so that a compositor knows the drawing changed even after another one drew it.
    uint64_t contentVersion() const { return contentVersion_; }
    // Draws the view's own content in its bounds' coordinates (origin top left, y down),
    // over its background colour. The default draws nothing.
    virtual void drawRect(GraphicsContext&, Rect);
    // Whether the view draws content of its own (the compositor skips the drawRect pass
    // and its cache for views that do not).
    virtual bool hasCustomDrawing() const { return false; }
    // Whether the view's drawing is new as a whole whenever it is marked for display (a live
    // picture): marked in whole, it is drawn straight into the frame, where keeping a
    // picture of it would cost a copy more for every frame. Unmarked, it is drawn from a
    // picture made afresh.
    virtual bool isRedrawnWhole() const { return false; }
    // Whether drawRect paints every pixel of the bounds opaquely just now (a live picture
    // filling its view): the compositor then paints no background under it where the bounds
    // land on whole device pixels.
    virtual bool isOpaqueWhenDrawn() const { return false; }
    // What drawRect would draw just now when that is one opaque picture and nothing else:
    // the image, filling `rect` (bounds coordinates, covering the bounds), made for
    // `pixelsPerPoint` device pixels a point. Asked for instead of drawRect by a compositor
    // that can place it pixel for pixel itself (and compose translucent backgrounds over it
    // as it goes); asked for only of a view redrawn whole and marked in whole. None (the
    // default, or when the picture would not be like that): drawRect is called.
    struct OpaquePicture {
        std::shared_ptr<const Image> image;
        Rect rect;
    };
    virtual std::optional<OpaquePicture> opaquePicture(double pixelsPerPoint);

    // Coordinate conversion; a null view means the window.
    Point convertPointToView(Point, const View* to) const;
    Point convertPointFromView(Point, const View* from) const;
    Rect convertRectToView(Rect, const View* to) const;
    Rect convertRectFromView(Rect, const View* from) const;

    // Hit testing: the deepest, frontmost view that takes the touch. Hidden views, views
    // with alpha below 0.01 and views with interaction off take none, nor do their subviews.
    virtual View* hitTest(Point inBounds, const Event*);
    virtual bool pointInside(Point inBounds, const Event*) const;

    // Touches. The default passes them on to the superview (the next responder).
    virtual void touchesBegan(const TouchSet&, const Event&);
    virtual void touchesMoved(const TouchSet&, const Event&);
    virtual void touchesEnded(const TouchSet&, const Event&);
    virtual void touchesCancelled(const TouchSet&, const Event&);

    // Sent once to every object of an interface file after all are created and connected.
    virtual void awakeFromNib() { }

    // The layer: transitions attached under a key.
    Layer& layer();
    bool hasLayer() const { return layer_ != nullptr; }

    // View animations (begin/commit blocks), as the platform's static methods.
    static void beginAnimations(std::string animationID = {}, std::shared_ptr<Object> context = nullptr);
    static void commitAnimations();
    static void setAnimationDuration(Seconds);
    static void setAnimationDelay(Seconds);
    static void setAnimationCurve(AnimationCurve);
    static void setAnimationBeginsFromCurrentState(bool);
    // The delegate is not retained. The did-stop selector is sent with the animation's
    // identifier as a StringObject (e.g. "fireProgressTimer:").
    static void setAnimationDelegate(Object*);
    static void setAnimationDidStopSelector(std::string selector);
    static void setAnimationWillStartSelector(std::string selector);
    static void setAnimationsEnabled(bool);
    static bool areAnimationsEnabled();

    // Presentation values at the run loop's current time: what is on screen.
    Rect presentationBounds() const;
    Point presentationCenter() const;
    AffineTransform presentationTransform() const;
    double presentationAlpha() const;
    bool hasRunningAnimations() const;

    // The view-tree dump: the base properties; subclasses add theirs.
    virtual void dumpProperties(nlohmann::json&) const;
    nlohmann::json dumpTree() const;

    // The name of the outlet an interface file connected to this view, for the dump.
    const std::string& outletName() const { return outletName_; }
    void setOutletName(std::string name) { outletName_ = std::move(name); }
    // This view or the first of its descendants, depth first, that the dump names so.
    View* viewWithOutletName(std::string_view name);

protected:
    Rect bounds_;
    Point center_;
    AffineTransform transform_;
    double alpha_ { 1.0 };
    bool hidden_ { false };
    bool opaque_ { true };
    bool clipsToBounds_ { false };
    Color backgroundColor_ { Color::clearColor() };
    bool userInteractionEnabled_ { true };
    bool multipleTouchEnabled_ { false };
    int tag_ { 0 };

private:
    friend class ViewAnimator;
    friend class Compositor;

    View* superview_ { nullptr };
    std::vector<std::shared_ptr<View>> subviews_;
    Rect dirtyRect_;
    uint64_t contentVersion_;
    std::unique_ptr<Layer> layer_;
    std::string outletName_;

public:
    // Animation and compositing state, owned by the animator and the compositor.
    struct AnimationState;
    std::unique_ptr<AnimationState> animationState_;
    struct CompositorCache;
    std::unique_ptr<CompositorCache> compositorCache_;
};

using ViewRef = std::shared_ptr<View>;

}
