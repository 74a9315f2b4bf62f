#pragma once

#include "kit/graphics/Geometry.h"

namespace kit {

// Where the 320 × 480 point page sits in a window of any pixel size: the largest scale at
// which it fits (fractional included), centred, the rest of the window black. The page is
// rendered at that scale, so it is sharp at any window size.
struct PageFit {
    double scale { 1 };
    // The page's place in the window, in window pixels.
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };

    bool operator==(const PageFit&) const = default;
};

// The fit for a window of width × height pixels (a page of at least one pixel).
PageFit fitPage(int windowWidth, int windowHeight);

// A window pixel position (the mouse's, or a finger's) as a point on the page; positions
// on the black bands land outside 0…320 × 0…480.
Point pagePointFromWindowPixels(const PageFit&, double x, double y);

// The window size a presenter opens with when no scale is asked for, and its scale: the
// largest whole scale at which the page fits the usable screen area; on a portrait screen
// narrower than the page (a phone) the whole area, with the page filling its width.
struct InitialWindow {
    int width;
    int height;
    double scale;
};
InitialWindow initialWindow(int usableWidth, int usableHeight, int largestScale);

}
