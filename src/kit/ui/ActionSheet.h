#pragma once

#include "kit/foundation/Time.h"
#include "kit/ui/Button.h"
#include "kit/ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace kit {

class ActionSheet;

// Hears which button of a sheet was chosen. The sheet does not go away by itself when a
// button is chosen: the delegate dismisses it (dismissWithClickedButtonIndex). A sheet
// without a delegate dismisses itself.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int buttonIndex) = 0;
    // After the dismissal's animation, once the sheet has left the view tree.
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) { }
};

// The numeric values are the platform's (code and interface files give them as numbers).
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };

// A modal choice: a column of buttons with an optional title, in one of two looks.
//
// The sheet style slides up from the bottom of the view it is shown in; the alert style
// (made by the alert initializer) pops up in the middle of the key window with a title, a
// body text and its buttons, the default one emphasised. Both are added as the topmost
// subviews of that view and removed from it when the dismissal's animation has finished.
// An alert is modal: it dims the view and keeps its touches. A sheet does neither unless
// told to (`setDimsBackground`): the self-timer's sheet must leave the live picture
// undimmed and the options usable while it counts down. Lives on the main thread.
//
// Button indices count from 0 in display order. The sheet initializer puts the destructive
// button first, then the other buttons, then the cancel button; an index of −1 means none.
// A sheet whose frame was set before it is shown keeps that frame (in the coordinates of
// the view it is shown in) and fits its buttons into it; otherwise it takes the width of the
// view and the height its contents need, at the view's bottom edge.
class ActionSheet : public View {
public:
    static constexpr Seconds SheetAnimationDuration { 0.3 };
    static constexpr Seconds AlertAnimationDuration { 0.2 };

    static std::shared_ptr<ActionSheet> create(Rect frame = {});
    static std::shared_ptr<ActionSheet> create(std::string title, ActionSheetDelegate*, std::string cancelButtonTitle,
        std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    // The alert style. `context` is not retained.
    static std::shared_ptr<ActionSheet> createAlert(std::string title, std::vector<std::string> buttons,
        int defaultButtonIndex, ActionSheetDelegate*, Object* context);

    explicit ActionSheet(Rect frame = {});
    // Empty titles mean no such button.
    ActionSheet(std::string title, ActionSheetDelegate*, std::string cancelButtonTitle,
        std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    ActionSheet(std::string title, std::vector<std::string> buttons, int defaultButtonIndex, ActionSheetDelegate*,
        Object* context);
    ~ActionSheet() override;

    std::string_view className() const override { return "UIActionSheet"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string);
    // The alert's body text (the message under the title).
    const std::string& bodyText() const { return bodyText_; }
    void setBodyText(std::string);
    const std::string& message() const { return bodyText_; }
    void setMessage(std::string text) { setBodyText(std::move(text)); }

    // Not retained.
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* delegate) { delegate_ = delegate; }
    Object* context() const { return context_; }

    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle);
    bool isAlert() const { return alert_; }
    // Whether showing adds a dimming view that covers the view and keeps its touches.
    // Alerts: yes; sheets: no, unless set. Takes effect at the next show.
    bool dimsBackground() const { return dimsBackground_; }
    void setDimsBackground(bool dims) { dimsBackground_ = dims; }

    // Returns the new button's index.
    int addButtonWithTitle(std::string);
    int numberOfButtons() const { return int(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(int) const;
    int cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(int);
    int destructiveButtonIndex() const { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(int);
    int defaultButtonIndex() const { return defaultButtonIndex_; }
    void setDefaultButtonIndex(int);
    // The button view of an index while the sheet is laid out (shown); null otherwise.
    std::shared_ptr<Button> buttonAtIndex(int) const;

    // Shows the sheet in the view, animated. Showing a sheet that is already visible does
    // nothing; showing one that is being dismissed brings it back.
    void showInView(View*);
    // Shows the alert in the key window (or in `view`), animated or at once.
    void popupAlertAnimated(bool animated);
    void popupAlertAnimated(bool animated, View* view);
    // Takes the sheet away, then removes it from the view tree; the delegate hears
    // actionSheetDidDismissWithButtonIndex once it is gone. Nothing when not visible.
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    // From being shown until a dismissal begins.
    bool isVisible() const { return visible_; }

    // What a tap on a button does (the delegate hears the index); ignored while not visible.
    void clickButtonAtIndex(int);

    // The sheet keeps touches that miss its buttons.
    void touchesBegan(const TouchSet&, const Event&) override { }
    void touchesMoved(const TouchSet&, const Event&) override { }
    void touchesEnded(const TouchSet&, const Event&) override { }
    void touchesCancelled(const TouchSet&, const Event&) override { }

    void drawRect(GraphicsContext&, Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

private:
    void show(View*, bool animated);
    void layoutContents();
    void rebuildButtons();
    void finishDismissal();
    void cancelPendingDismissal();
    double contentHeightForWidth(double width) const;
    Seconds animationDuration() const { return alert_ ? AlertAnimationDuration : SheetAnimationDuration; }

    std::string title_;
    std::string bodyText_;
    ActionSheetDelegate* delegate_ { nullptr };
    Object* context_ { nullptr };
    ActionSheetStyle style_ { ActionSheetStyle::Automatic };
    bool alert_ { false };
    bool dimsBackground_ { false };
    std::vector<std::string> buttonTitles_;
    int cancelButtonIndex_ { -1 };
    int destructiveButtonIndex_ { -1 };
    int defaultButtonIndex_ { -1 };

    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<View> dimmingView_;
    bool visible_ { false };
    bool dismissalPending_ { false };
    int dismissedIndex_ { -1 };
    bool autoFrame_ { false };
    Rect shownFrame_;
    Rect titleRect_;
    Rect bodyRect_;
};

using ActionSheetRef = std::shared_ptr<ActionSheet>;

}
