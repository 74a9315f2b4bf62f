#pragma once

#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"

#include <optional>
#include <string>

namespace kit {

// A view that shows a short text: one line by default, vertically centred in its bounds
// and cut with "…" when it does not fit. As the platform's label, it starts with an
// opaque white background and takes no touches. Lives on the main thread.
//
// The shadow is a hard copy of the text drawn first, moved by `shadowOffset` in the
// label's own (y-down) coordinates; a clear shadow colour (the default) draws none.
class Label : public View {
public:
    static std::shared_ptr<Label> create(Rect frame = {});
    explicit Label(Rect frame = {});
    ~Label() override;

    std::string_view className() const override { return "UILabel"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    const std::string& text() const { return text_; }
    void setText(std::string);
    Color textColor() const { return textColor_; }
    void setTextColor(Color);
    const Font& font() const { return font_; }
    void setFont(Font);
    TextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(TextAlignment);

    // While highlighted the text is drawn in the highlighted colour, if one is set.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color>);

    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(Color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size);

    // 1 (the default) draws one line; 0 wraps at words without limit; n wraps to at most n
    // lines, the last one cut with "…".
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int);
    // One-line labels only: shrink the font, down to the minimum size, before cutting.
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double);

    // The text colour in use now (highlighted or not).
    Color currentTextColor() const;
    // The size the text needs within a width (unlimited when negative), as it would draw.
    Size textSizeThatFits(double maxWidth = -1) const;
    // Resizes the bounds to the text's size, keeping the frame's origin.
    void sizeToFit();

    void drawRect(GraphicsContext&, Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

    // Draws text laid out as a label does, in `rect` of the context: one line cut with "…"
    // or wrapped up to `numberOfLines` (0: no limit), vertically centred. Returns the
    // rectangle the text took. Other views (buttons, bars, sheets) draw their titles with it.
    static Rect drawTextInRect(GraphicsContext&, const std::string& text, Rect rect, const Font&, Color, TextAlignment,
        int numberOfLines = 1, std::optional<Color> shadowColor = {}, Size shadowOffset = {});
    // The text as one line no wider than `width`: unchanged if it fits, else cut at a
    // character boundary with "…" appended.
    static std::string truncatedToWidth(const std::string& text, const Font&, double width);

private:
    std::string text_;
    Color textColor_ { Color::blackColor() };
    Font font_ { Font::systemFont(17) };
    TextAlignment textAlignment_ { TextAlignment::Left };
    bool highlighted_ { false };
    std::optional<Color> highlightedTextColor_;
    Color shadowColor_ { Color::clearColor() };
    Size shadowOffset_ { 0, -1 };
    int numberOfLines_ { 1 };
    bool adjustsFontSizeToFitWidth_ { false };
    double minimumFontSize_ { 0 };
};

using LabelRef = std::shared_ptr<Label>;

}
