/*
 * Draws a pair of chevrons that point right, and mirrors the drawing when the direction is 0; any
 * other value leaves them pointing right. setDirection only stores the value and asks for a
 * redraw, and drawRect reads it when the view is next drawn.
 */
#include "optionsbar/ArrowView.h"

#include <nlohmann/json.hpp>

using namespace kit;

namespace lumivane {

std::shared_ptr<ArrowView> ArrowView::create(Rect frame)
{
    return std::make_shared<ArrowView>(frame);
}

const ObjectClass& ArrowView::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<ArrowView>("ArrowView", Button::staticObjectClass())
                                         .factory([] { return ArrowView::create(); });
    return table;
}

void ArrowView::setDirection(int direction)
{
    direction_ = direction;
    redraw();
}

void ArrowView::awakeFromNib()
{
    shadColor = Color::fromWhite(0.0, 0.8);
}

void ArrowView::drawRect(GraphicsContext& context, Rect)
{
    double w = bounds().width(), h = bounds().height();
    context.saveGState();
    context.setStrokeColor(1, 1, 1, 1);
    context.setLineJoin(LineJoin::Round);
    context.setLineCap(LineCap::Round);
    context.setShadow({ 0, 0 }, 3, shadColor);
    // Drawn four times as large about (w/2, 3h/8) and scaled down, so the width is 2.5
    // points on screen.
    context.setLineWidth(10);
    if (direction_ == 0) {
        // Maps x to w - x, so the same path points left.
        context.translate(w, 0);
        context.scale(-1, 1);
    }
    context.translate(w / 2, 3 * h / 8);
    context.scale(0.25, 0.25);
    context.translate(-w / 2, -3 * h / 8);
    context.beginPath();
    for (int chevron = 0; chevron < 2; ++chevron) {
        // Moves only the second chevron. The shift of w/4 shrinks to w/16 on screen: in a view 64
        // wide the chevrons start at x = 24 and 28.
        if (chevron == 1)
            context.translate(w / 4, 0);
        context.moveToPoint(0, 0);
        context.addLineToPoint(w / 8, h / 4);
        context.addLineToPoint(0, h / 2);
    }
    context.strokePath();
    context.restoreGState();
}

void ArrowView::dumpProperties(nlohmann::json& out) const
{
    Button::dumpProperties(out);
    out["direction"] = direction_;
}

}
