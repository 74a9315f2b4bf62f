#include "info/InfoPageButton.h"

#include "kit/foundation/ObjectClass.h"
#include "kit/ui/NavigationBar.h"

namespace lumivane {

const kit::ObjectClass& InfoPageButton::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<InfoPageButton>(
        "InfoPageButton", kit::Button::staticObjectClass())
                                              .factory([] { return InfoPageButton::create(); });
    return table;
}

std::shared_ptr<InfoPageButton> InfoPageButton::create(kit::Rect frame)
{
    return std::make_shared<InfoPageButton>(frame);
}

InfoPageButton::InfoPageButton(kit::Rect frame)
    : kit::Button(frame, kit::ButtonType::Custom)
{
    setFont(kit::Font::boldSystemFont(15));
    setTitleColor(kit::Color::whiteColor(), kit::ControlState::Normal);
    setTitleColor(kit::Color::fromWhite(1, 0.5), kit::ControlState::Disabled);
    setTitleShadowColor(kit::Color::fromWhite(0, 0.5), kit::ControlState::Normal);
    setTitleShadowOffset({ 0, -1 });
    setBackgroundColor(kit::Color::clearColor());
}

void InfoPageButton::drawRect(kit::GraphicsContext& context, kit::Rect)
{
    kit::drawBarButtonBackground(context, bounds(), isHighlighted(), kit::BarStyle::Black);
    drawContent(context);
}

}
