#include "capture/GlowingCircleView.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibValues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numbers>

namespace lumivane {

std::shared_ptr<GlowingCircleView> GlowingCircleView::create(kit::Rect frame)
{
    return std::make_shared<GlowingCircleView>(frame);
}

GlowingCircleView::GlowingCircleView(kit::Rect frame)
    : kit::View(frame)
{
    setOpaque(false);
}

const kit::ObjectClass& GlowingCircleView::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<GlowingCircleView>(
        "GlowingCircleView", kit::View::staticObjectClass())
                                              .factory([] { return GlowingCircleView::create(); });
    return table;
}

void GlowingCircleView::registerClass(kit::ClassRegistry& registry)
{
    registry.registerClass(staticObjectClass());
    registry.registerProperty("GlowingCircleView", "onColor", [](kit::Object& object, const nlohmann::json& json) {
        auto* view = dynamic_cast<GlowingCircleView*>(&object);
        auto color = kit::nib::color(json);
        if (!view || !color)
            return false;
        view->setOnColor(*color);
        view->setNeedsDisplay();
        return true;
    });
}

void GlowingCircleView::awakeFromNib()
{
    kit::View::awakeFromNib();
    setOnColor(kit::Color::whiteColor());
    setAlpha(1.0);
    setNeedsDisplay();
}

kit::Color GlowingCircleView::onColor() const
{
    std::lock_guard lock(colorMutex_);
    return onColor_;
}

void GlowingCircleView::setOnColor(kit::Color color)
{
    std::lock_guard lock(colorMutex_);
    onColor_ = color;
}

void GlowingCircleView::drawRect(kit::GraphicsContext& context, kit::Rect)
{
    double w = bounds().width();
    double h = bounds().height();
    kit::Color color = onColor();
    context.setFillColor(color);
    context.setStrokeColor(color);
    context.beginPath();
    context.addArc(w / 2, h / 2, std::min(w / 2, h / 2), 0, 2 * std::numbers::pi, false);
    context.fillAndStrokePath();
}

void GlowingCircleView::dumpProperties(nlohmann::json& json) const
{
    kit::View::dumpProperties(json);
    kit::Color color = onColor();
    json["onColor"] = { color.red, color.green, color.blue, color.alpha };
}

}
