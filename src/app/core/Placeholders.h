#pragma once

// FIXME: stand-ins for the options bar (MenuScrollView) and its show/hide toggle
// (HideTriangleView) until their own classes exist. Each is registered under the real
// class's name only when no class of that name is registered yet, so the real classes take
// over as soon as they register first. They carry just the interface the application
// delegate and the interface file use; delete this file once both exist.

#include "kit/ui/Button.h"
#include "kit/ui/View.h"

#include <memory>
#include <string_view>

namespace kit {
class ClassRegistry;
}

namespace lumivane {

// Registers each stand-in whose name is still free.
void registerPlaceholderClasses(kit::ClassRegistry&);

// Points up (1) while the bar is hidden, down (0) while it shows.
class HideTriangleViewPlaceholder final : public kit::Button {
public:
    std::string_view className() const override { return "HideTriangleView"; }
    int direction() const { return direction_; }
    void changeDirection();
    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    int direction_ { 1 };
};

// Starts hidden: moved down so that only its top 90 points (the tip area) stay in place.
class MenuScrollViewPlaceholder final : public kit::View {
public:
    static constexpr double tipAreaHeight = 90;

    std::string_view className() const override { return "MenuScrollView"; }
    bool invokeSelector(std::string_view selector, kit::Object* argument) override;
    bool setOutlet(std::string_view name, std::shared_ptr<kit::Object> value) override;
    void awakeFromNib() override;

    // Hidden whenever the transform is not the identity (the model value, so a slide that
    // has begun already counts).
    bool hidden() const { return !transform().isIdentity(); }
    int currentPageNumber() const { return 0; }
    void showHideAction(kit::Object* triangle);
    int showHideCount() const { return showHideCount_; }

protected:
    bool hasSelector(std::string_view selector) const override { return selector == "showHideAction:"; }

private:
    int showHideCount_ { 0 };
    std::weak_ptr<kit::View> snapButton_; // the shutter surface, which grows and shrinks with the bar
};

}
