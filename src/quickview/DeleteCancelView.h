#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/View.h"

#include <memory>

namespace kit {
class Button;
}

namespace lumivane {

// The delete and e-mail tab: a translucent shape hanging from the camera page's edge
// opposite the thumbnails, holding the Delete button (tag 10) and the Email button (tag
// 11). It places its buttons and mirrors its drawing for the dock side; showing, hiding
// and placing it is the application delegate's. Owned by the camera page. Main thread.
class DeleteCancelView final : public kit::View {
public:
    static constexpr double width = 170;
    static constexpr double height = 50;
    static constexpr int deleteTag = 10;
    static constexpr int emailTag = 11;
    static constexpr double cornerRadius = 2.4;

    static std::shared_ptr<DeleteCancelView> create(kit::Rect frame);
    explicit DeleteCancelView(kit::Rect frame);

    std::string_view className() const override { return "DeleteCancelView"; }

    // Adds the button as a subview and places it.
    void addButton(std::shared_ptr<kit::Button>);
    // Moves a Delete or Email button horizontally for the side; others stay.
    void placeButton(kit::View*);
    // The thumbnails' dock side: 0 left (the tab at the right edge), 1 right.
    void setDockSide(int);
    int dockSide() const { return side; }
    kit::Color getCurrentColor() const { return currentColor; }

    kit::Button* deleteButton() const;
    kit::Button* emailButton() const;

    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }
    // The background shape with corners of radius r away from the screen edge; r = 0 draws
    // the plain rectangle.
    void drawTab(kit::GraphicsContext&, double r);

    void dumpProperties(nlohmann::json&) const override;

private:
    kit::Color currentColor { 0.5, 0.5, 0.5, 0.3 };
    int side { 1 };
};

}
