#include "kit/presenters/PageFit.h"

#include "kit/presenters/Presenter.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
constexpr double pageWidth = Presenter::pointWidth;
constexpr double pageHeight = Presenter::pointHeight;
}

PageFit fitPage(int windowWidth, int windowHeight)
{
    windowWidth = std::max(1, windowWidth);
    windowHeight = std::max(1, windowHeight);
    PageFit fit;
    fit.scale = std::min(windowWidth / pageWidth, windowHeight / pageHeight);
    // The side that limits the scale is filled exactly; the other is rounded to whole pixels.
    fit.width = std::clamp(int(std::lround(pageWidth * fit.scale)), 1, windowWidth);
    fit.height = std::clamp(int(std::lround(pageHeight * fit.scale)), 1, windowHeight);
    fit.x = (windowWidth - fit.width) / 2;
    fit.y = (windowHeight - fit.height) / 2;
    return fit;
}

Point pagePointFromWindowPixels(const PageFit& fit, double x, double y)
{
    return { (x - fit.x) / fit.scale, (y - fit.y) / fit.scale };
}

InitialWindow initialWindow(int usableWidth, int usableHeight, int largestScale)
{
    if (usableWidth <= 0 || usableHeight <= 0)
        return { int(pageWidth), int(pageHeight), 1 };
    // Portrait and narrower than 2:3: a phone's screen, which the page spans.
    if (usableWidth < usableHeight && usableWidth * pageHeight < usableHeight * pageWidth)
        return { usableWidth, usableHeight, usableWidth / pageWidth };
    const int fits = int(std::min(usableWidth / pageWidth, usableHeight / pageHeight));
    const int scale = std::clamp(fits, 1, std::max(1, largestScale));
    return { int(pageWidth) * scale, int(pageHeight) * scale, double(scale) };
}

}
