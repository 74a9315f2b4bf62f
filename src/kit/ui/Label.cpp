#include "kit/ui/Label.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace kit {

namespace {

constexpr const char* Ellipsis = "\xE2\x80\xA6"; // …
constexpr double Tolerance = 0.01;

// Byte offsets at which a UTF-8 character starts, plus the end.
std::vector<size_t> characterBoundaries(const std::string& text)
{
    std::vector<size_t> boundaries;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            boundaries.push_back(i);
    }
    boundaries.push_back(text.size());
    return boundaries;
}

std::string trimmedRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The longest prefix, cut at a character boundary, for which `fits(prefix + "…")` holds.
template<typename Fits>
std::string longestFittingPrefix(const std::string& text, Fits&& fits)
{
    auto boundaries = characterBoundaries(text);
    size_t low = 0, high = boundaries.size() - 1; // boundaries[low] fits (the empty prefix is taken)
    while (low < high) {
        size_t mid = (low + high + 1) / 2;
        if (fits(trimmedRight(text.substr(0, boundaries[mid])) + Ellipsis))
            low = mid;
        else
            high = mid - 1;
    }
    return trimmedRight(text.substr(0, boundaries[low])) + Ellipsis;
}

double lineHeight(const Font& font)
{
    return GraphicsContext::measureText("Ag", font).height;
}

// The height of one line of `text`: a line of Latin letters, or more where the text's own
// glyphs come from a taller face (Japanese and Chinese from the CJK fallback face).
double lineHeight(const std::string& text, const Font& font)
{
    std::string oneLine = text;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    return std::max(lineHeight(font), GraphicsContext::measureText(oneLine, font).height);
}

}

std::shared_ptr<Label> Label::create(Rect frame)
{
    return std::make_shared<Label>(frame);
}

Label::Label(Rect frame)
    : View(frame)
{
    backgroundColor_ = Color::whiteColor();
    userInteractionEnabled_ = false;
}

Label::~Label() = default;

void Label::setText(std::string text)
{
    if (text_ == text)
        return;
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setTextColor(Color color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    textAlignment_ = alignment;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> color)
{
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void Label::setShadowColor(Color color)
{
    shadowColor_ = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(Size offset)
{
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    numberOfLines_ = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    adjustsFontSizeToFitWidth_ = adjusts;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size)
{
    minimumFontSize_ = std::max(0.0, size);
    setNeedsDisplay();
}

Color Label::currentTextColor() const
{
    if (highlighted_ && highlightedTextColor_)
        return *highlightedTextColor_;
    return textColor_;
}

Size Label::textSizeThatFits(double maxWidth) const
{
    if (numberOfLines_ == 1) {
        Size size = GraphicsContext::measureText(text_, font_);
        if (maxWidth >= 0)
            size.width = std::min(size.width, maxWidth);
        return size;
    }
    Size size = GraphicsContext::measureText(text_, font_, maxWidth);
    if (numberOfLines_ > 0)
        size.height = std::min(size.height, numberOfLines_ * lineHeight(text_, font_));
    return size;
}

void Label::sizeToFit()
{
    Size size = textSizeThatFits();
    setFrame({ frame().origin, { std::ceil(size.width), std::ceil(size.height) } });
}

std::string Label::truncatedToWidth(const std::string& text, const Font& font, double width)
{
    if (GraphicsContext::measureText(text, font).width <= width + Tolerance)
        return text;
    return longestFittingPrefix(text, [&](const std::string& candidate) {
        return GraphicsContext::measureText(candidate, font).width <= width + Tolerance;
    });
}

Rect Label::drawTextInRect(GraphicsContext& context, const std::string& text, Rect rect, const Font& font, Color color,
    TextAlignment alignment, int numberOfLines, std::optional<Color> shadowColor, Size shadowOffset)
{
    if (text.empty() || rect.isEmpty())
        return {};
    bool drawsShadow = shadowColor && !shadowColor->isClear();

    if (numberOfLines == 1) {
        std::string line = truncatedToWidth(text, font, rect.width());
        Size size = GraphicsContext::measureText(line, font);
        // Placed by hand so that alignment does not depend on a layout width.
        double x = rect.x();
        if (alignment == TextAlignment::Center)
            x = rect.x() + (rect.width() - size.width) / 2;
        else if (alignment == TextAlignment::Right)
            x = rect.maxX() - size.width;
        Rect textRect { x, rect.y() + (rect.height() - size.height) / 2, size.width + 1, size.height };
        if (drawsShadow)
            context.drawText(line, textRect.offsetBy(shadowOffset.width, shadowOffset.height), font, *shadowColor,
                TextAlignment::Left, false);
        context.drawText(line, textRect, font, color, TextAlignment::Left, false);
        return { textRect.origin, size };
    }

    // Wrapped: as many lines as the limit and the height allow, the last one cut with "…".
    double oneLine = lineHeight(text, font);
    int fitting = std::max(1, int(std::floor((rect.height() + Tolerance) / oneLine)));
    int lines = numberOfLines > 0 ? std::min(numberOfLines, fitting) : fitting;
    double maxHeight = lines * oneLine + Tolerance;
    std::string shown = text;
    Size size = GraphicsContext::measureText(shown, font, rect.width());
    if (size.height > maxHeight) {
        shown = longestFittingPrefix(text, [&](const std::string& candidate) {
            return GraphicsContext::measureText(candidate, font, rect.width()).height <= maxHeight;
        });
        size = GraphicsContext::measureText(shown, font, rect.width());
    }
    Rect textRect { rect.x(), rect.y() + (rect.height() - size.height) / 2, rect.width(), size.height };
    if (drawsShadow)
        context.drawText(
            shown, textRect.offsetBy(shadowOffset.width, shadowOffset.height), font, *shadowColor, alignment, true);
    context.drawText(shown, textRect, font, color, alignment, true);
    double x = rect.x();
    if (alignment == TextAlignment::Center)
        x = rect.x() + (rect.width() - size.width) / 2;
    else if (alignment == TextAlignment::Right)
        x = rect.maxX() - size.width;
    return { x, textRect.y(), size.width, size.height };
}

void Label::drawRect(GraphicsContext& context, Rect)
{
    Font font = font_;
    Rect rect = bounds();
    if (adjustsFontSizeToFitWidth_ && numberOfLines_ == 1 && !text_.empty()) {
        double width = GraphicsContext::measureText(text_, font).width;
        double minimum = std::max(1.0, std::min(minimumFontSize_, font.size));
        if (width > rect.width() && width > 0) {
            font.size = std::max(minimum, std::floor(font.size * rect.width() / width * 2) / 2);
            while (font.size - 0.5 >= minimum && GraphicsContext::measureText(text_, font).width > rect.width())
                font.size -= 0.5;
        }
    }
    drawTextInRect(
        context, text_, rect, font, currentTextColor(), textAlignment_, numberOfLines_, shadowColor_, shadowOffset_);
}

void Label::dumpProperties(nlohmann::json& json) const
{
    View::dumpProperties(json);
    json["text"] = text_;
}

const ObjectClass& Label::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<Label>("UILabel", View::staticObjectClass()).factory([] {
        return Label::create();
    });
    return table;
}

}
