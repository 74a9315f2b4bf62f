#pragma once

#include <memory>

namespace kit {

struct AffineTransform;
struct Color;
struct Font;
struct Point;
struct Rect;
struct Size;
class BitmapContext;
class GraphicsContext;
class Image;
using ImageRef = std::shared_ptr<const Image>;

}
