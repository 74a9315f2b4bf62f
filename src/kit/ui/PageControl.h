#pragma once

#include "kit/ui/Control.h"

namespace kit {

// A row of dots, one per page, centred in the bounds; the current page's dot is opaque
// white, the others white at 0.3 alpha. A tap on the left half steps one page back, on
// the right half one page on, and sends ValueChanged when the page changed. Lives on the
// main thread.
class PageControl : public Control {
public:
    static constexpr double DotDiameter = 7;
    static constexpr double DotSpacing = 9; // between neighbouring dots' edges

    static std::shared_ptr<PageControl> create(Rect frame = {});
    explicit PageControl(Rect frame = {});
    ~PageControl() override;

    std::string_view className() const override { return "UIPageControl"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    int numberOfPages() const { return numberOfPages_; }
    // Negative counts as 0; the current page is clamped to the new range.
    void setNumberOfPages(int);
    int currentPage() const { return currentPage_; }
    // Clamped to 0 … numberOfPages − 1 (0 without pages).
    void setCurrentPage(int);
    // With one page or none the control draws nothing and takes no taps.
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool);

    // The size the dots of `pages` pages take.
    static Size sizeForNumberOfPages(int pages);
    // The rectangle of page `page`'s dot in the bounds.
    Rect dotRect(int page) const;

    void touchesEnded(const TouchSet&, const Event&) override;
    void drawRect(GraphicsContext&, Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

private:
    bool isShowingDots() const { return numberOfPages_ > (hidesForSinglePage_ ? 1 : 0); }

    int numberOfPages_ { 0 };
    int currentPage_ { 0 };
    bool hidesForSinglePage_ { false };
};

using PageControlRef = std::shared_ptr<PageControl>;

}
