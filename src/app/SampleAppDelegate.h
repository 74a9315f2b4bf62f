#pragma once

#include "kit/foundation/Object.h"
#include "kit/ui/Application.h"
#include "kit/ui/Layer.h"

#include <memory>

namespace kit {
class Button;
class ClassRegistry;
class Label;
class View;
class Window;
}

// A stand-in application delegate that shows the platform working until the camera's own
// delegate takes its place: a label, a box that a button animates, and two pages that a
// second button swaps through a push transition. Created and connected by the main
// interface file; lives as long as the interface file's objects. Main thread only.
class SampleAppDelegate final : public kit::Object, public kit::ApplicationDelegate, public kit::TransitionDelegate {
public:
    static void registerClass(kit::ClassRegistry&);

    std::string_view className() const override { return "SampleAppDelegate"; }
    bool invokeSelector(std::string_view selector, kit::Object* argument) override;
    bool setOutlet(std::string_view name, std::shared_ptr<kit::Object> value) override;

    void applicationDidFinishLaunching(kit::Application&) override;
    void applicationWillResignActive(kit::Application&) override;
    void applicationWillTerminate(kit::Application&) override;
    void applicationDidReceiveMemoryWarning(kit::Application&) override;

    // Actions of the interface file's buttons.
    void startAnimation(kit::Object* sender);
    void switchPages(kit::Object* sender);
    // The view animation's did-stop selector.
    void animationDidStop(kit::Object* animationID);

    void animationDidStop(kit::Transition&, bool finished) override;

protected:
    bool hasSelector(std::string_view selector) const override;

private:
    // Outlets. The window and the pages are retained: a page that is swapped out has no
    // superview to keep it.
    std::shared_ptr<kit::Window> window;
    kit::Label* titleLabel { nullptr };
    kit::View* box { nullptr };
    kit::View* switcher { nullptr };
    std::shared_ptr<kit::View> pageA;
    std::shared_ptr<kit::View> pageB;

    int moves { 0 };
};
