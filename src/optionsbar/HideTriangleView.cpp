/*
 * Draws a small triangle outline that points up, and flips it for direction 0. Both direction
 * setters store the new value and ask for a redraw; drawRect then reads it together with the two
 * colours.
 */
#include "optionsbar/HideTriangleView.h"

#include <nlohmann/json.hpp>

using namespace kit;

namespace lumivane {

std::shared_ptr<HideTriangleView> HideTriangleView::create(Rect frame)
{
    return std::make_shared<HideTriangleView>(frame);
}

const ObjectClass& HideTriangleView::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<HideTriangleView>(
        "HideTriangleView", Button::staticObjectClass())
                                         .factory([] { return HideTriangleView::create(); });
    return table;
}

void HideTriangleView::changeDirection()
{
    if (direction_ == 0 || direction_ == 1)
        direction_ = 1 - direction_;
    redraw();
}

void HideTriangleView::setDirection(int direction)
{
    direction_ = direction;
    redraw();
}

void HideTriangleView::awakeFromNib()
{
    strokeColor = Color::fromWhite(1.0, 1.0);
    shadColor = Color::fromWhite(0.0, 0.8);
}

void HideTriangleView::drawRect(GraphicsContext& context, Rect)
{
    double w = bounds().width(), h = bounds().height();
    context.saveGState();
    context.setStrokeColor(strokeColor);
    context.setLineWidth(10);
    context.setLineJoin(LineJoin::Round);
    context.setLineCap(LineCap::Round);
    context.setShadow({ 0, 0 }, 3, shadColor);
    if (direction_ == 0) {
        // Maps y to 5h/4 - y, a flip about y = 5h/8, which lies near the middle of the drawn
        // triangle, so it turns almost in place.
        context.translate(0, 5 * h / 4);
        context.scale(1, -1);
    }
    context.translate(w / 2, 3 * h / 4);
    // Shrinks the path about (w/2, 3h/4). In a view 56 wide and 48 high the triangle is 10 points
    // wide, with its tip at y = 27 and its base at y = 35. The line shrinks too, to 2.5 points
    // along the base.
    context.scale(5.0 / 28.0, 0.25);
    context.translate(-w / 2, -3 * h / 4);
    double base = 2.0 * h / 3.0;
    context.beginPath();
    context.moveToPoint(0, base);
    context.addLineToPoint(w / 2, 0);
    context.addLineToPoint(w, base);
    context.closePath();
    context.strokePath();
    context.restoreGState();
}

void HideTriangleView::dumpProperties(nlohmann::json& out) const
{
    Button::dumpProperties(out);
    out["direction"] = direction_;
}

}
