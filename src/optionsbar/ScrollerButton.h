#pragma once

#include "kit/foundation/Time.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

class ScrollerButtonDelegate;

// One option of the options bar: shows one image per state (cross-fading between them)
// and steps to the next state, wrapping round, on a quick tap. Holding it changes nothing
// and shows its tip instead: the option's title and state names, the current one
// highlighted, which the target's options bar displays. Every change of state, the first
// one at creation included, sends the action to the target at once with the button as its
// argument; the target reads getCurrentState.
//
// Made by the options catalogue and owned by its page. The target (the application
// delegate) is not retained; it must answer the action by name and be a
// ScrollerButtonDelegate. Main thread only: the delayed tip and the delayed hide are perform
// requests on the main run loop, so the button is always shared-owned (create()).
class ScrollerButton final : public kit::View {
    struct CreateToken { };

public:
    static constexpr kit::Seconds tapTimeLimit { 0.3 };
    static constexpr kit::Seconds tipDelay { 0.45 };
    static constexpr kit::Seconds tipHideDelay { 0.55 };
    static constexpr kit::Seconds crossFadeDuration { 0.3 };
    static constexpr double imageInsetX = 10.5;
    static constexpr double imageInsetY = 6;

    // Takes the image views over (they become subviews, in state order). A saved state that
    // is not a state index (negative, or the number of states or more) starts at 0. The
    // first state is applied at once, which sends the action.
    static std::shared_ptr<ScrollerButton> create(kit::Rect frame, std::vector<std::shared_ptr<kit::ImageView>> images,
        std::vector<std::string> toolTips, std::string title, kit::Object* target, std::string selector,
        int savedState);
    ScrollerButton(CreateToken, kit::Rect frame, std::vector<std::shared_ptr<kit::ImageView>> images,
        std::vector<std::string> toolTips, std::string title, kit::Object* target, std::string selector);
    ~ScrollerButton() override;

    // "ScrollerButton" on "UIView": "updateLabel" and "setNextState".
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }
    std::string_view className() const override { return "ScrollerButton"; }

    // Shows state `state` (a cross-fade of 0.3 s) and sends the action at once.
    void setState(int state);
    void setNextState() { setState(getNextState()); }
    int getNextState() const;
    int getCurrentState() const { return currentIndex; }
    int numberOfStates() const { return int(imgArray.size()); }

    // Builds the tip's HTML from the title and the state names and hands it to the target.
    void updateLabel();
    const std::string& lastLabel() const { return label; }

    const std::string& title() const { return title_; }
    // The action's selector ("setColorStatus:").
    const std::string& actionSelector() const { return selector; }
    const std::vector<std::string>& toolTips() const { return tooltips; }
    const std::vector<std::shared_ptr<kit::ImageView>>& images() const { return imgArray; }

    // Touch-down and release; neither passes the touches on.
    void touchesBegan(const kit::TouchSet&, const kit::Event&) override;
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override { }
    void touchesEnded(const kit::TouchSet&, const kit::Event&) override;
    void touchesCancelled(const kit::TouchSet&, const kit::Event&) override { }

    // Adds `state`, `states`, `selector` and `optionTitle`.
    void dumpProperties(nlohmann::json&) const override;

private:
    ScrollerButtonDelegate* tipTarget() const;

    int currentIndex { 0 };
    std::vector<std::shared_ptr<kit::ImageView>> imgArray;
    std::vector<std::string> tooltips;
    std::string title_;
    kit::Object* target { nullptr };
    std::string selector;
    std::string label;
    // Set from touch-down to release: before this moment a release is a tap.
    std::optional<kit::MonotonicTime> downTimeLimit;
};

}
