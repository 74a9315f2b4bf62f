#include "kit/ui/Button.h"

#include "kit/ui/Label.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kit {

namespace {

constexpr ControlState AllStates[] = { ControlState::Normal, ControlState::Highlighted, ControlState::Disabled,
    ControlState::Selected };

constexpr Color RoundedRectTitleColor { 0.196, 0.310, 0.522, 1 };
constexpr Color RoundedRectHighlightFill { 0.16, 0.42, 0.91, 1 };
constexpr Color RoundedRectBorder { 0.55, 0.57, 0.6, 1 };
constexpr double RoundedRectRadius = 9;

}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type)
{
    return std::make_shared<Button>(Rect {}, type);
}

std::shared_ptr<Button> Button::create(Rect frame)
{
    return std::make_shared<Button>(frame, ButtonType::Custom);
}

const ObjectClass& Button::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<Button>("UIButton", Control::staticObjectClass()).factory([] {
        return Button::create();
    });
    return table;
}

Button::Button(Rect frame, ButtonType type)
    : Control(frame)
    , buttonType_(type)
{
    opaque_ = false;
    if (type == ButtonType::RoundedRect) {
        font_ = Font::boldSystemFont(15);
        titleColors_[index(ControlState::Normal)] = RoundedRectTitleColor;
        titleColors_[index(ControlState::Highlighted)] = Color::whiteColor();
    } else {
        font_ = Font::systemFont(15);
        titleColors_[index(ControlState::Normal)] = Color::whiteColor();
    }
}

Button::~Button() = default;

std::string_view Button::stateName(ControlState state)
{
    switch (state) {
    case ControlState::Normal:
        return "normal";
    case ControlState::Highlighted:
        return "highlighted";
    case ControlState::Disabled:
        return "disabled";
    case ControlState::Selected:
        return "selected";
    }
    return "normal";
}

template<typename T>
const T* Button::valueFor(const std::array<std::optional<T>, ControlStateCount>& values, ControlState state)
{
    if (auto& value = values[index(state)])
        return &*value;
    if (auto& normal = values[index(ControlState::Normal)])
        return &*normal;
    return nullptr;
}

void Button::setTitle(std::string title, ControlState state)
{
    titles_[index(state)] = std::move(title);
    setNeedsDisplay();
}

std::string Button::titleForState(ControlState state) const
{
    auto* title = valueFor(titles_, state);
    return title ? *title : std::string {};
}

void Button::setTitleColor(Color color, ControlState state)
{
    titleColors_[index(state)] = color;
    setNeedsDisplay();
}

Color Button::titleColorForState(ControlState state) const
{
    auto* color = valueFor(titleColors_, state);
    return color ? *color : Color::whiteColor();
}

void Button::setTitleShadowColor(Color color, ControlState state)
{
    titleShadowColors_[index(state)] = color;
    setNeedsDisplay();
}

Color Button::titleShadowColorForState(ControlState state) const
{
    auto* color = valueFor(titleShadowColors_, state);
    return color ? *color : Color::clearColor();
}

void Button::setTitleShadowOffset(Size offset)
{
    titleShadowOffset_ = offset;
    setNeedsDisplay();
}

void Button::setBackgroundImage(ImageRef image, ControlState state)
{
    if (image)
        backgroundImages_[index(state)] = std::move(image);
    else
        backgroundImages_[index(state)].reset();
    setNeedsDisplay();
}

ImageRef Button::backgroundImageForState(ControlState state) const
{
    auto* image = valueFor(backgroundImages_, state);
    return image ? *image : nullptr;
}

void Button::setImage(ImageRef image, ControlState state)
{
    if (image)
        images_[index(state)] = std::move(image);
    else
        images_[index(state)].reset();
    setNeedsDisplay();
}

ImageRef Button::imageForState(ControlState state) const
{
    auto* image = valueFor(images_, state);
    return image ? *image : nullptr;
}

void Button::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay();
}

void Button::layoutContent(Rect content, Rect& imageRect, Rect& titleRect) const
{
    Size imageSize;
    if (auto image = currentImage()) {
        imageSize = image->size();
        double scale = std::min({ 1.0, content.width() / std::max(1.0, imageSize.width),
            content.height() / std::max(1.0, imageSize.height) });
        imageSize = { imageSize.width * scale, imageSize.height * scale };
    }
    Size titleSize;
    std::string title = currentTitle();
    if (!title.empty()) {
        titleSize = GraphicsContext::measureText(title, font_);
        titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
        titleSize.height = std::min(titleSize.height, content.height());
    }
    double x = content.midX() - (imageSize.width + titleSize.width) / 2;
    imageRect = { x, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height };
    titleRect = { x + imageSize.width, content.midY() - titleSize.height / 2, titleSize.width, titleSize.height };
}

Rect Button::titleRect() const
{
    Rect image, title;
    layoutContent(bounds(), image, title);
    return title;
}

Rect Button::imageRect() const
{
    Rect image, title;
    layoutContent(bounds(), image, title);
    return image;
}

void Button::addRoundedRectPath(GraphicsContext& context, Rect rect, double radius)
{
    radius = std::max(0.0, std::min({ radius, rect.width() / 2, rect.height() / 2 }));
    constexpr double pi = std::numbers::pi;
    context.beginPath();
    context.addArc(rect.minX() + radius, rect.minY() + radius, radius, pi, 1.5 * pi, false);
    context.addArc(rect.maxX() - radius, rect.minY() + radius, radius, 1.5 * pi, 2 * pi, false);
    context.addArc(rect.maxX() - radius, rect.maxY() - radius, radius, 0, 0.5 * pi, false);
    context.addArc(rect.minX() + radius, rect.maxY() - radius, radius, 0.5 * pi, pi, false);
    context.closePath();
}

void Button::drawRoundedRectBackground(GraphicsContext& context)
{
    Rect rect = bounds().insetBy(0.5, 0.5);
    addRoundedRectPath(context, rect, RoundedRectRadius);
    context.setFillColor(isHighlighted() ? RoundedRectHighlightFill : Color::whiteColor());
    context.setStrokeColor(RoundedRectBorder);
    context.setLineWidth(1);
    context.fillAndStrokePath();
}

void Button::drawContent(GraphicsContext& context)
{
    Rect imageRect, titleRect;
    layoutContent(bounds(), imageRect, titleRect);
    if (auto image = currentImage(); image && !imageRect.isEmpty())
        context.drawImage(*image, imageRect);
    if (!titleRect.isEmpty()) {
        Color shadow = titleShadowColorForState(state());
        Label::drawTextInRect(context, currentTitle(), titleRect, font_, currentTitleColor(), TextAlignment::Left, 1,
            shadow, titleShadowOffset_);
    }
}

void Button::drawRect(GraphicsContext& context, Rect)
{
    if (auto background = currentBackgroundImage())
        context.drawImage(*background, bounds());
    else if (buttonType_ == ButtonType::RoundedRect)
        drawRoundedRectBackground(context);
    drawContent(context);
}

void Button::dumpProperties(nlohmann::json& json) const
{
    Control::dumpProperties(json);
    json["title"] = currentTitle();
    auto titles = nlohmann::json::object();
    for (ControlState state : AllStates) {
        if (auto& title = titles_[index(state)])
            titles[std::string(stateName(state))] = *title;
    }
    json["titles"] = titles;
}

}
