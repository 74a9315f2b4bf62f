#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/Button.h"

namespace lumivane {

// The options bar's show/hide button: a white triangle outline with a soft dark shadow.
// It points up (direction 1, the initial one) while the bar is hidden and a tap shows it,
// and down (0) while the bar is shown and a tap hides it. Made by the main interface file,
// whose action sends the bar's showHideAction: with it; main thread only.
class HideTriangleView final : public kit::Button {
public:
    static std::shared_ptr<HideTriangleView> create(kit::Rect frame = {});
    using kit::Button::Button;

    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }
    std::string_view className() const override { return "HideTriangleView"; }

    int direction() const { return direction_; }
    // 0 becomes 1 and 1 becomes 0; any other value stays.
    void changeDirection();
    void setDirection(int direction);
    void redraw() { setNeedsDisplay(); }

    void awakeFromNib() override;
    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

private:
    kit::Color strokeColor { kit::Color::fromWhite(1.0, 1.0) };
    kit::Color shadColor { kit::Color::fromWhite(0.0, 0.8) };
    int direction_ { 1 };
};

}
