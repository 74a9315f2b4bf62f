#include "optionsbar/OptionsPageView.h"

using namespace kit;

namespace lumivane {

std::shared_ptr<OptionsPageView> OptionsPageView::create(Rect frame, std::vector<std::shared_ptr<View>> buttons)
{
    auto page = std::make_shared<OptionsPageView>(frame);
    if (buttons.empty())
        return page;
    double spacing = (frame.width() - 2 * sideMargin) / double(buttons.size());
    // The middle of the frame, as the design places them; the page's own origin is that of
    // the page holder's bounds, so the two agree.
    double y = frame.y() + frame.height() / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->setCenter({ sideMargin + double(i) * spacing + spacing / 2, y });
        page->addSubview(std::move(buttons[i]));
    }
    return page;
}

OptionsPageView::OptionsPageView(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(true);
}

}
