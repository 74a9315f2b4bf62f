/*
 * Lays out and draws a tab that hangs from the left or right screen edge. The field side decides
 * both the buttons' positions and the mirroring of the shape, so setDockSide stores it first, then
 * places the buttons again and asks for a redraw. Buttons are recognised by tag, not by type or
 * order of adding.
 */
#include "quickview/DeleteCancelView.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Button.h"

#include <nlohmann/json.hpp>

namespace lumivane {

std::shared_ptr<DeleteCancelView> DeleteCancelView::create(kit::Rect frame)
{
    return std::make_shared<DeleteCancelView>(frame);
}

DeleteCancelView::DeleteCancelView(kit::Rect frame)
    : kit::View(frame)
{
    // Clear and not opaque, so the page shows around the shape and through its translucent fill.
    setBackgroundColor(kit::Color::clearColor());
    setOpaque(false);
}

void DeleteCancelView::addButton(std::shared_ptr<kit::Button> button)
{
    if (!button)
        return;
    // The shared pointer is moved away in the next call; the raw one stays valid because the view
    // now holds the button.
    auto* added = button.get();
    addSubview(std::move(button));
    placeButton(added);
}

void DeleteCancelView::placeButton(kit::View* button)
{
    if (!button)
        return;
    double w = frame().width();
    double b = button->frame().width();
    double x;
    // Delete sits 10 from the screen edge and Email 20 from the opposite end. With w = 170 and b =
    // 60, the centres are 40 and 120 when side is 1, and 130 and 50 when it is 0.
    if (button->tag() == deleteTag)
        x = side != 0 ? b / 2 + 10 : w - 10 - b / 2;
    else if (button->tag() == emailTag)
        x = side != 0 ? w - 20 - b / 2 : b / 2 + 20;
    else
        return;
    button->setCenter({ x, button->center().y });
}

void DeleteCancelView::setDockSide(int value)
{
    if (value == side)
        return;
    side = value;
    // Only the first two subviews are placed again, so the tagged buttons have to be those two.
    const auto& buttons = subviews();
    if (!buttons.empty())
        placeButton(buttons[0].get());
    if (buttons.size() > 1)
        placeButton(buttons[1].get());
    setNeedsDisplay();
}

kit::Button* DeleteCancelView::deleteButton() const
{
    for (const auto& view : subviews())
        if (view->tag() == deleteTag)
            return dynamic_cast<kit::Button*>(view.get());
    return nullptr;
}

kit::Button* DeleteCancelView::emailButton() const
{
    for (const auto& view : subviews())
        if (view->tag() == emailTag)
            return dynamic_cast<kit::Button*>(view.get());
    return nullptr;
}

void DeleteCancelView::drawRect(kit::GraphicsContext& context, kit::Rect)
{
    drawTab(context, cornerRadius);
}

void DeleteCancelView::drawTab(kit::GraphicsContext& context, double r)
{
    double w = bounds().width(), h = bounds().height();
    context.saveGState();
    context.setFillColor(currentColor);
    context.setStrokeColor(1, 1, 1, 1);
    // Anchored at the screen edge: 95 % of the width from there, 85.5 % of the height about
    // the middle; mirrored when the tab hangs from the right edge.
    if (side == 0) {
        // With side 0, x = 0 lands on the right edge and x = w at 0.05 w, which is 8.5 for a width
        // of 170.
        context.translate(w, h / 2);
        context.scale(-0.95, 0.855);
    } else {
        context.translate(0, h / 2);
        context.scale(0.95, 0.855);
    }
    context.translate(0, -h / 2);
    context.setLineWidth(0.7);
    context.beginPath();
    // Zero needs its own branch, since the other one divides by r.
    if (r == 0) {
        context.addRect(bounds());
    } else {
        // The path is built in units of r: for 170 by 50 and r = 2.4, c is about 70.8 and d about
        // 20.8. The arc radius is scaled as well, giving 5.76 before the outer scaling.
        context.scale(r, r);
        double c = w / r, d = h / r;
        // Open along the screen edge (x = 0), which is not stroked.
        context.moveToPoint(0, d);
        context.addArcToPoint(c, d, c, 0, r);
        context.addArcToPoint(c, 0, 0, 0, r);
        context.addLineToPoint(0, 0);
    }
    context.fillAndStrokePath();
    context.restoreGState();
}

void DeleteCancelView::dumpProperties(nlohmann::json& json) const
{
    View::dumpProperties(json);
    json["dockSide"] = side;
}

}
