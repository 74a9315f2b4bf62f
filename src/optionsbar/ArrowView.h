#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/Button.h"

namespace lumivane {

// A paging arrow of the options bar: two white chevrons with a soft dark shadow, pointing
// left (direction 0) or right (1). The chevrons take a small part of the view near its
// middle; the view around them is the place to tap. Made by the main interface file; main
// thread only.
class ArrowView final : public kit::Button {
public:
    static std::shared_ptr<ArrowView> create(kit::Rect frame = {});
    using kit::Button::Button;

    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }
    std::string_view className() const override { return "ArrowView"; }

    int direction() const { return direction_; }
    void setDirection(int direction);
    void redraw() { setNeedsDisplay(); }

    void awakeFromNib() override;
    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

private:
    kit::Color shadColor { kit::Color::fromWhite(0.0, 0.8) };
    int direction_ { 0 };
};

}
