#pragma once

#include "kit/ui/Button.h"

#include <memory>

namespace lumivane {

// The info page's buttons: the black navigation bar's bordered button look (a dark rounded
// rectangle with a faint gloss, darker while pressed) with a white bold title, so the page's
// controls match the bar above it. Interface files set titles and fonts as for any button.
// Main thread only.
class InfoPageButton final : public kit::Button {
public:
    static std::shared_ptr<InfoPageButton> create(kit::Rect frame = {});
    explicit InfoPageButton(kit::Rect frame = {});

    std::string_view className() const override { return "InfoPageButton"; }
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    void drawRect(kit::GraphicsContext&, kit::Rect) override;
};

}
