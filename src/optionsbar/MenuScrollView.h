#pragma once

#include "kit/foundation/Time.h"
#include "kit/ui/View.h"
#include "optionsbar/TransitionView.h"

#include <memory>
#include <string>
#include <vector>

namespace kit {
class PageControl;
class TextView;
}

namespace lumivane {

class ArrowView;
class HideTriangleView;
class OptionsPageView;
class PreviewManager;
class ScrollerButton;

// The options bar at the bottom of the camera page: pages of option buttons shown one at
// a time in the page holder, paged with the two arrows (wrapping round) under a row of
// page dots; a tip area across its top 90 points where a held button's tip shows on a dark
// band; and the triangle that slides the whole bar down out of the way and back, the
// shutter surface growing and shrinking with it and the thumbnails hidden while it shows.
//
// Made by the main interface file (the page holder, indicator, arrows and shutter surface
// are its outlets) and set up in awakeFromNib; it starts hidden. Owns its pages; the
// preview manager is not retained. It is the page holder's delegate. Main thread only.
class MenuScrollView final : public kit::View, public TransitionViewDelegate {
public:
    static constexpr double tipAreaHeight = 90;
    static constexpr double tipPanelHeight = 89;
    static constexpr double arrowAlpha = 0.7;
    static constexpr kit::Seconds pageSlideDuration { 0.2 };
    static constexpr kit::Seconds showHideDuration { 0.3 };
    static constexpr kit::Seconds tipBandGrowDuration { 0.13 };
    static constexpr kit::Seconds tipTextShowDuration { 0.07 };
    static constexpr kit::Seconds tipTextHideDuration { 0.1 };
    static constexpr kit::Seconds tipBandShrinkDuration { 0.25 };

    static std::shared_ptr<MenuScrollView> create(kit::Rect frame = {});
    explicit MenuScrollView(kit::Rect frame = {});
    ~MenuScrollView() override;

    // "MenuScrollView" on "UIView": the arrows' and the triangle's actions, the tip
    // selectors and the interface file's outlets.
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }
    std::string_view className() const override { return "MenuScrollView"; }

    void awakeFromNib() override;

    // Pages. The first page added shows at once.
    void addPage(std::shared_ptr<OptionsPageView>);
    // Slides to page n modulo the number of pages (−1 is the last): from the left when n is
    // below the current page, else from the right. The dots follow when the slide ends. A
    // request while a slide runs is lost; the current page does nothing. Needs a page.
    void goToPage(int n);
    void previousPage();
    void nextPage();
    // The arrows' action: previousPage for the left arrow, nextPage for the right one.
    void changePageAction(kit::Object* sender);
    int currentPageNumber() const;
    // The page holder's bounds: every page's frame.
    kit::Rect optionsRect() const;
    const std::vector<std::shared_ptr<OptionsPageView>>& getPages() const { return pages; }
    // The option button on any page whose action is `selector`; null when there is none.
    ScrollerButton* buttonForAction(std::string_view selector) const;

    // Slides the bar out (triangle pointing down) or in (pointing up) over 0.3 s, and turns
    // the triangle.
    void showHideAction(kit::Object* triangle);
    // Whether the bar is put away: its transform as set, so a slide that has begun counts.
    bool hidden() const { return !transform().isIdentity(); }

    // The tip area.
    void showOptionsLabel(const std::string& html);
    void hideOptionsLabel();
    bool getTipsShowState() const { return tipsShow; }

    void setPreviewManager(PreviewManager* manager) { previewManager = manager; }
    // Cancels the delayed messages to the bar and to its option buttons (a pending show, a
    // pending tip), for an owner that goes while the bar may outlive it.
    void cancelPendingRequests();
    PreviewManager* getPreviewManager() const { return previewManager; }

    void transitionViewDidFinish(TransitionView&) override;

    // The tip area and the band pass touches through to what lies behind the bar, so the
    // shutter surface takes them; the bar's buttons, arrows and triangle still take theirs.
    kit::View* hitTest(kit::Point inBounds, const kit::Event*) override;

    kit::TextView* getLabelText() const { return labelText; }
    kit::View* getLabelBackground() const { return labelBackground; }
    TransitionView* getButtonHolder() const { return buttonHolder; }
    kit::PageControl* getPageIndicator() const { return pageIndicator; }
    ArrowView* getLeftArrow() const { return leftArrow; }
    ArrowView* getRightArrow() const { return rightArrow; }

    // Adds `hiddenBar`, `currentPage`, `pages`, `tipsShow` and `tip` (the tip's plain text).
    void dumpProperties(nlohmann::json&) const override;

private:
    std::vector<std::shared_ptr<OptionsPageView>> pages;
    kit::TextView* labelText { nullptr };
    kit::View* labelBackground { nullptr };
    kit::PageControl* pageIndicator { nullptr };
    TransitionView* buttonHolder { nullptr };
    ArrowView* leftArrow { nullptr };
    ArrowView* rightArrow { nullptr };
    // The shutter surface, in the capture subsystem: told "lengthenView" and "shortenView"
    // by name.
    std::weak_ptr<kit::View> snapButton;
    PreviewManager* previewManager { nullptr };
    int newPage { -1 };
    bool updatePage { false };
    bool tipsShow { false };
};

}
