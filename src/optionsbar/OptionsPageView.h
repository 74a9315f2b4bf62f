#pragma once

#include "kit/ui/View.h"

#include <memory>
#include <vector>

namespace lumivane {

// One page of option buttons, spread evenly across its width in a row along its middle.
// Owns its buttons as subviews; a touch on the page outside them goes no further. Main
// thread only.
class OptionsPageView final : public kit::View {
public:
    static constexpr double sideMargin = 20;

    // Button i of n is centred at x = 20 + i·g + g/2 (g = (width − 40) / n) and on the
    // frame's vertical middle.
    static std::shared_ptr<OptionsPageView> create(kit::Rect frame, std::vector<std::shared_ptr<kit::View>> buttons);
    explicit OptionsPageView(kit::Rect frame);

    std::string_view className() const override { return "OptionsPageView"; }

    void touchesBegan(const kit::TouchSet&, const kit::Event&) override { }
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override { }
    void touchesEnded(const kit::TouchSet&, const kit::Event&) override { }
    void touchesCancelled(const kit::TouchSet&, const kit::Event&) override { }
};

}
