#include "kit/nib/NibValues.h"

#include <climits>
#include <cmath>

namespace kit::nib {

namespace {

// Numbers in a fixed-length array, all finite.
template<size_t N>
std::optional<std::array<double, N>> numbers(const nlohmann::json& value)
{
    if (!value.is_array() || value.size() != N)
        return std::nullopt;
    std::array<double, N> result {};
    for (size_t i = 0; i < N; ++i) {
        auto v = number(value[i]);
        if (!v)
            return std::nullopt;
        result[i] = *v;
    }
    return result;
}

bool isUnit(double v)
{
    return v >= 0 && v <= 1;
}

}

std::optional<double> number(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    double v = value.get<double>();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<bool> boolean(const nlohmann::json& value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

std::optional<int> integer(const nlohmann::json& value)
{
    auto v = number(value);
    if (!v || *v != std::floor(*v) || *v < INT_MIN || *v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<std::string> string(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<Point> point(const nlohmann::json& value)
{
    auto v = numbers<2>(value);
    if (!v)
        return std::nullopt;
    return Point { (*v)[0], (*v)[1] };
}

std::optional<Size> size(const nlohmann::json& value)
{
    auto v = numbers<2>(value);
    if (!v)
        return std::nullopt;
    return Size { (*v)[0], (*v)[1] };
}

std::optional<Rect> rect(const nlohmann::json& value)
{
    auto v = numbers<4>(value);
    if (!v)
        return std::nullopt;
    return Rect { (*v)[0], (*v)[1], (*v)[2], (*v)[3] };
}

std::optional<Color> color(const nlohmann::json& value)
{
    if (auto v = numbers<4>(value)) {
        for (double c : *v) {
            if (!isUnit(c))
                return std::nullopt;
        }
        return Color::fromRGBA((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    }
    if (value.is_object()) {
        auto component = [&](const char* key, double fallback) -> std::optional<double> {
            auto it = value.find(key);
            if (it == value.end())
                return fallback;
            auto v = number(*it);
            if (!v || !isUnit(*v))
                return std::nullopt;
            return v;
        };
        for (auto& [key, _] : value.items()) {
            if (key != "white" && key != "red" && key != "green" && key != "blue" && key != "alpha")
                return std::nullopt;
        }
        auto alpha = component("alpha", 1);
        if (!alpha)
            return std::nullopt;
        if (value.contains("white")) {
            if (value.contains("red") || value.contains("green") || value.contains("blue"))
                return std::nullopt;
            auto white = component("white", 0);
            if (!white)
                return std::nullopt;
            return Color::fromWhite(*white, *alpha);
        }
        auto r = component("red", 0), g = component("green", 0), b = component("blue", 0);
        if (!r || !g || !b)
            return std::nullopt;
        return Color::fromRGBA(*r, *g, *b, *alpha);
    }
    if (value.is_string()) {
        std::string name = value.get<std::string>();
        if (name.size() > 5 && name.ends_with("Color"))
            name.resize(name.size() - 5);
        struct Named {
            const char* name;
            Color color;
        };
        static constexpr Named named[] = {
            { "clear", Color::clearColor() },
            { "black", Color::blackColor() },
            { "white", Color::whiteColor() },
            { "darkGray", Color::darkGrayColor() },
            { "lightGray", Color::lightGrayColor() },
            { "gray", Color::grayColor() },
            { "red", Color::redColor() },
            { "green", Color::greenColor() },
            { "blue", Color::blueColor() },
            { "yellow", Color::yellowColor() },
            { "cyan", Color::cyanColor() },
            { "magenta", Color::magentaColor() },
            { "orange", Color::orangeColor() },
        };
        for (auto& n : named) {
            if (name == n.name)
                return n.color;
        }
    }
    return std::nullopt;
}

std::optional<AffineTransform> transform(const nlohmann::json& value)
{
    auto v = numbers<6>(value);
    if (!v)
        return std::nullopt;
    return AffineTransform { (*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5] };
}

std::optional<Font> font(const nlohmann::json& value)
{
    if (auto size = number(value)) {
        if (*size <= 0)
            return std::nullopt;
        return Font::systemFont(*size);
    }
    if (!value.is_object())
        return std::nullopt;
    Font result = Font::systemFont(17);
    bool hasSize = false;
    for (auto& [key, item] : value.items()) {
        if (key == "size") {
            auto size = number(item);
            if (!size || *size <= 0)
                return std::nullopt;
            result.size = *size;
            hasSize = true;
        } else if (key == "family") {
            auto family = string(item);
            if (!family || family->empty())
                return std::nullopt;
            result.family = *family;
        } else if (key == "bold") {
            auto bold = boolean(item);
            if (!bold)
                return std::nullopt;
            result.bold = *bold;
        } else {
            return std::nullopt;
        }
    }
    if (!hasSize)
        return std::nullopt;
    return result;
}

std::optional<TextAlignment> textAlignment(const nlohmann::json& value)
{
    auto name = string(value);
    if (!name)
        return std::nullopt;
    if (*name == "left")
        return TextAlignment::Left;
    if (*name == "center")
        return TextAlignment::Center;
    if (*name == "right")
        return TextAlignment::Right;
    return std::nullopt;
}

}
