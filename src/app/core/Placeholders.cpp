#include "app/core/Placeholders.h"

#include "capture/SnapButtonView.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/nib/ClassRegistry.h"

#include <nlohmann/json.hpp>

using namespace kit;

namespace lumivane {

namespace {

template<typename T>
void registerIfFree(ClassRegistry& registry, const char* name, const char* base)
{
    if (!registry.hasClass(name))
        registry.registerClass(name, [] { return std::make_shared<T>(); }, base);
}

}

void registerPlaceholderClasses(ClassRegistry& registry)
{
    registerIfFree<MenuScrollViewPlaceholder>(registry, "MenuScrollView", "UIView");
    registerIfFree<HideTriangleViewPlaceholder>(registry, "HideTriangleView", "UIButton");
}

void HideTriangleViewPlaceholder::changeDirection()
{
    if (direction_ == 0 || direction_ == 1)
        direction_ = 1 - direction_;
    setNeedsDisplay();
}

void HideTriangleViewPlaceholder::drawRect(GraphicsContext& context, Rect)
{
    // A plain outline triangle, pointing up while the bar is hidden.
    double w = bounds().width(), h = bounds().height();
    double top = direction_ == 1 ? h * 0.3 : h * 0.7;
    double base = direction_ == 1 ? h * 0.7 : h * 0.3;
    context.setStrokeColor(Color::whiteColor());
    context.setLineWidth(2);
    context.beginPath();
    context.moveToPoint(w * 0.4, base);
    context.addLineToPoint(w * 0.5, top);
    context.addLineToPoint(w * 0.6, base);
    context.closePath();
    context.strokePath();
}

bool MenuScrollViewPlaceholder::invokeSelector(std::string_view selector, Object* argument)
{
    if (selector == "showHideAction:") {
        showHideAction(argument);
        return true;
    }
    return View::invokeSelector(selector, argument);
}

bool MenuScrollViewPlaceholder::setOutlet(std::string_view name, std::shared_ptr<Object> value)
{
    // The real bar's outlets; the stand-in only accepts them.
    if (name == "snapButton") {
        auto view = std::dynamic_pointer_cast<View>(value);
        snapButton_ = view;
        return view != nullptr;
    }
    if (name == "buttonHolder" || name == "pageIndicator" || name == "leftArrow" || name == "rightArrow")
        return dynamic_cast<View*>(value.get()) != nullptr;
    return View::setOutlet(name, std::move(value));
}

void MenuScrollViewPlaceholder::awakeFromNib()
{
    setTransform(AffineTransform::makeTranslation(0, frame().height() - tipAreaHeight));
}

void MenuScrollViewPlaceholder::showHideAction(Object* sender)
{
    auto* triangle = dynamic_cast<HideTriangleViewPlaceholder*>(sender);
    if (!triangle)
        return;
    ++showHideCount_;
    double height = frame().height();
    View::beginAnimations("showHide");
    View::setAnimationDuration(Seconds(0.3));
    auto shutterView = snapButton_.lock();
    auto* shutter = dynamic_cast<SnapButtonView*>(shutterView.get());
    if (triangle->direction() == 0) {
        setTransform(AffineTransform::makeTranslation(0, height - tipAreaHeight));
        if (shutter)
            shutter->lengthenView();
    } else if (triangle->direction() == 1) {
        setTransform(AffineTransform::identity());
        if (shutter)
            shutter->shortenView();
    }
    triangle->changeDirection();
    View::commitAnimations();
}

}
