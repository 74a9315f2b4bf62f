#pragma once

#include <algorithm>
#include <cmath>

namespace kit {

// Points, sizes and rectangles in floating-point units (points in views, pixels in
// bitmaps), and affine transforms with the window system's conventions: a transform maps
// (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct Point {
    double x { 0 };
    double y { 0 };
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width { 0 };
    double height { 0 };
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h)
        : origin { x, y }
        , size { w, h }
    {
    }
    constexpr Rect(Point o, Size s)
        : origin(o)
        , size(s)
    {
    }

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return { midX(), midY() }; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // A rectangle with non-negative width and height covering the same area.
    Rect standardized() const { return { minX(), minY(), maxX() - minX(), maxY() - minY() }; }

    // Points on the maximum edges are outside, as the window system's hit test has it.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    // The common area; an empty rectangle at the origin when they do not meet.
    Rect intersection(const Rect& other) const
    {
        double x0 = std::max(minX(), other.minX());
        double y0 = std::max(minY(), other.minY());
        double x1 = std::min(maxX(), other.maxX());
        double y1 = std::min(maxY(), other.maxY());
        if (x1 <= x0 || y1 <= y0)
            return {};
        return { x0, y0, x1 - x0, y1 - y0 };
    }

    Rect unionWith(const Rect& other) const
    {
        if (isEmpty())
            return other;
        if (other.isEmpty())
            return *this;
        double x0 = std::min(minX(), other.minX());
        double y0 = std::min(minY(), other.minY());
        double x1 = std::max(maxX(), other.maxX());
        double y1 = std::max(maxY(), other.maxY());
        return { x0, y0, x1 - x0, y1 - y0 };
    }

    Rect insetBy(double dx, double dy) const
    {
        return { origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy };
    }

    Rect offsetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct AffineTransform {
    double a { 1 }, b { 0 }, c { 0 }, d { 1 }, tx { 0 }, ty { 0 };

    static AffineTransform identity() { return {}; }
    static AffineTransform makeTranslation(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static AffineTransform makeScale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform makeRotation(double angle)
    {
        double s = std::sin(angle), co = std::cos(angle);
        return { co, s, -s, co, 0, 0 };
    }

    bool isIdentity() const { return *this == AffineTransform {}; }

    // this followed by next: the point is mapped by this first, then by next.
    AffineTransform concat(const AffineTransform& next) const
    {
        return {
            a * next.a + b * next.c,
            a * next.b + b * next.d,
            c * next.a + d * next.c,
            c * next.b + d * next.d,
            tx * next.a + ty * next.c + next.tx,
            tx * next.b + ty * next.d + next.ty,
        };
    }

    // The window system's "translate/scale/rotate the transform": the new operation is
    // applied to points first, then the existing transform.
    AffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform rotated(double angle) const { return makeRotation(angle).concat(*this); }

    AffineTransform inverted() const
    {
        double det = a * d - b * c;
        if (det == 0)
            return *this;
        return {
            d / det,
            -b / det,
            -c / det,
            a / det,
            (c * ty - d * tx) / det,
            (b * tx - a * ty) / det,
        };
    }

    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    Size applyToSize(Size s) const { return { a * s.width + c * s.height, b * s.width + d * s.height }; }

    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const
    {
        Point p[4] = {
            apply(Point { r.minX(), r.minY() }),
            apply(Point { r.maxX(), r.minY() }),
            apply(Point { r.minX(), r.maxY() }),
            apply(Point { r.maxX(), r.maxY() }),
        };
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return { x0, y0, x1 - x0, y1 - y0 };
    }

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

inline double distance(Point p, Point q)
{
    return std::hypot(p.x - q.x, p.y - q.y);
}

}
