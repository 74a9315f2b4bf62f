#pragma once

#include <cstdint>

namespace kit {

// An RGBA colour with components in 0…1, not premultiplied, in the device RGB space.
struct Color {
    double red { 0 }, green { 0 }, blue { 0 }, alpha { 0 };

    static constexpr Color fromWhite(double white, double alpha) { return { white, white, white, alpha }; }
    static constexpr Color fromRGBA(double r, double g, double b, double a) { return { r, g, b, a }; }

    // The window system's named colours.
    static constexpr Color clearColor() { return { 0, 0, 0, 0 }; }
    static constexpr Color blackColor() { return { 0, 0, 0, 1 }; }
    static constexpr Color whiteColor() { return { 1, 1, 1, 1 }; }
    static constexpr Color darkGrayColor() { return fromWhite(1.0 / 3, 1); }
    static constexpr Color lightGrayColor() { return fromWhite(2.0 / 3, 1); }
    static constexpr Color grayColor() { return fromWhite(0.5, 1); }
    static constexpr Color redColor() { return { 1, 0, 0, 1 }; }
    static constexpr Color greenColor() { return { 0, 1, 0, 1 }; }
    static constexpr Color blueColor() { return { 0, 0, 1, 1 }; }
    static constexpr Color yellowColor() { return { 1, 1, 0, 1 }; }
    static constexpr Color cyanColor() { return { 0, 1, 1, 1 }; }
    static constexpr Color magentaColor() { return { 1, 0, 1, 1 }; }
    static constexpr Color orangeColor() { return { 1, 0.5, 0, 1 }; }

    constexpr Color withAlpha(double a) const { return { red, green, blue, a }; }
    constexpr bool isClear() const { return alpha <= 0; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}
