#pragma once

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/graphics/GraphicsContext.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kit {

// The value forms of interface-file properties, for the kit's property appliers and the
// application's own. Each returns nullopt when the JSON does not have the form.
namespace nib {

std::optional<double> number(const nlohmann::json&);
std::optional<bool> boolean(const nlohmann::json&);
// A whole number that fits an int.
std::optional<int> integer(const nlohmann::json&);
std::optional<std::string> string(const nlohmann::json&);
// [x, y]
std::optional<Point> point(const nlohmann::json&);
// [width, height]
std::optional<Size> size(const nlohmann::json&);
// [x, y, width, height]
std::optional<Rect> rect(const nlohmann::json&);
// [r, g, b, a] with components 0…1, {"white": w, "alpha": a}, {"red": r, "green": g,
// "blue": b, "alpha": a} (alpha defaults to 1), or a named colour: "clear", "black",
// "white", "darkGray", "lightGray", "gray", "red", "green", "blue", "yellow", "cyan",
// "magenta", "orange" (the platform's "…Color" names are accepted too: "clearColor").
std::optional<Color> color(const nlohmann::json&);
// [a, b, c, d, tx, ty]
std::optional<AffineTransform> transform(const nlohmann::json&);
// {"size": 17, "family": "Helvetica", "bold": false}: family and bold optional; a bare
// number is the system font of that size.
std::optional<Font> font(const nlohmann::json&);
// "left", "center", "right"
std::optional<TextAlignment> textAlignment(const nlohmann::json&);

}

}
