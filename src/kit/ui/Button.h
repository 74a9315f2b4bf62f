#pragma once

#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/ui/Control.h"

#include <array>
#include <optional>
#include <string>

namespace kit {

enum class ButtonType { Custom, RoundedRect };

// A push button: a title, an image and a background image per control state, drawn by the
// button itself (it has no subviews of its own). A state without a value of its own shows
// the Normal state's. Lives on the main thread.
//
// Drawing: the background image scaled to the bounds; without one, a RoundedRect button
// draws a white rounded rectangle with a grey border (blue while highlighted). Then the
// image at its own size (scaled down to fit) and the title, side by side and centred as a
// group, the title in the state's colour with its shadow, cut with "…" when too wide.
class Button : public Control {
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType);
    // A Custom button with the frame.
    static std::shared_ptr<Button> create(Rect frame = {});
    explicit Button(Rect frame = {}, ButtonType = ButtonType::Custom);
    ~Button() override;

    std::string_view className() const override { return "UIButton"; }
    // The table of the class's selectors and outlets, and how the registry makes one.
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    ButtonType buttonType() const { return buttonType_; }

    // Titles. titleForState falls back to the Normal title; empty when none is set.
    void setTitle(std::string, ControlState);
    std::string titleForState(ControlState) const;
    std::string currentTitle() const { return titleForState(state()); }
    bool hasTitleForState(ControlState state) const { return titles_[index(state)].has_value(); }

    void setTitleColor(Color, ControlState);
    Color titleColorForState(ControlState) const;
    Color currentTitleColor() const { return titleColorForState(state()); }
    // A clear shadow colour (the default) draws no shadow.
    void setTitleShadowColor(Color, ControlState);
    Color titleShadowColorForState(ControlState) const;
    Size titleShadowOffset() const { return titleShadowOffset_; }
    void setTitleShadowOffset(Size);

    void setBackgroundImage(ImageRef, ControlState);
    ImageRef backgroundImageForState(ControlState) const;
    ImageRef currentBackgroundImage() const { return backgroundImageForState(state()); }
    void setImage(ImageRef, ControlState);
    ImageRef imageForState(ControlState) const;
    ImageRef currentImage() const { return imageForState(state()); }

    // The title's font (the system font of 15 points for Custom buttons, bold for RoundedRect).
    const Font& font() const { return font_; }
    void setFont(Font);

    // The rectangles the title and the image take in the bounds now.
    Rect titleRect() const;
    Rect imageRect() const;

    void drawRect(GraphicsContext&, Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

    static std::string_view stateName(ControlState);
    // Adds a closed rounded-rectangle path (bars and sheets draw their buttons with it).
    static void addRoundedRectPath(GraphicsContext&, Rect, double radius);

protected:
    // Lays out the image and title rectangles within `contentRect`.
    void layoutContent(Rect contentRect, Rect& imageRect, Rect& titleRect) const;
    void drawRoundedRectBackground(GraphicsContext&);
    void drawContent(GraphicsContext&);

private:
    static size_t index(ControlState state) { return size_t(state); }
    template<typename T>
    static const T* valueFor(const std::array<std::optional<T>, ControlStateCount>&, ControlState);

    ButtonType buttonType_;
    std::array<std::optional<std::string>, ControlStateCount> titles_;
    std::array<std::optional<Color>, ControlStateCount> titleColors_;
    std::array<std::optional<Color>, ControlStateCount> titleShadowColors_;
    std::array<std::optional<ImageRef>, ControlStateCount> backgroundImages_;
    std::array<std::optional<ImageRef>, ControlStateCount> images_;
    Size titleShadowOffset_ { 0, 0 };
    Font font_;
};

using ButtonRef = std::shared_ptr<Button>;

}
