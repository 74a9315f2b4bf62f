/*
 * Runs the options bar: paging, sliding the bar in and out, and fading tips. awakeFromNib must run
 * before tips are used, since it creates the tip views and puts the bar in its lowered state. A
 * page change starts in goToPage, which hands the slide to the page holder and notes the target in
 * newPage and updatePage; transitionViewDidFinish later moves the page dots. The dots are the
 * record of the current page. Showing, hiding and tips are view animation blocks, whose model
 * values change at once while the screen catches up.
 */
#include "optionsbar/MenuScrollView.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/HtmlView.h"
#include "kit/ui/PageControl.h"
#include "optionsbar/ArrowView.h"
#include "optionsbar/HideTriangleView.h"
#include "optionsbar/OptionsPageView.h"
#include "optionsbar/PreviewManager.h"
#include "optionsbar/ScrollerButton.h"

#include <nlohmann/json.hpp>

using namespace kit;

namespace lumivane {

std::shared_ptr<MenuScrollView> MenuScrollView::create(Rect frame)
{
    return std::make_shared<MenuScrollView>(frame);
}

MenuScrollView::MenuScrollView(Rect frame)
    : View(frame)
{
}

MenuScrollView::~MenuScrollView()
{
    // The holder goes after the bar and stops its slide on the way: nothing may reach us.
    if (buttonHolder && buttonHolder->delegate() == this)
        buttonHolder->setDelegate(nullptr);
}

const ObjectClass& MenuScrollView::staticObjectClass()
{
    using M = MenuScrollView;
    // The interface file and delayed messages reach these members by name, so the strings must
    // stay in step with whoever uses them.
    static const ObjectClass table = ObjectClass::define<M>("MenuScrollView", View::staticObjectClass())
                                         .selector("showHideAction:", &M::showHideAction)
                                         .selector("changePageAction:", &M::changePageAction)
                                         .selector("previousPage", &M::previousPage)
                                         .selector("nextPage", &M::nextPage)
                                         .selector("hideOptionsLabel", &M::hideOptionsLabel)
                                         .outlet("buttonHolder", &M::buttonHolder)
                                         .outlet("pageIndicator", &M::pageIndicator)
                                         .outlet("leftArrow", &M::leftArrow)
                                         .outlet("rightArrow", &M::rightArrow)
                                         .outlet("snapButton", &M::snapButton)
                                         .factory([] { return MenuScrollView::create(); });
    return table;
}

void MenuScrollView::awakeFromNib()
{
    if (rightArrow) {
        rightArrow->setDirection(1);
        rightArrow->setAlpha(arrowAlpha);
    }
    if (leftArrow) {
        leftArrow->setDirection(0);
        leftArrow->setAlpha(arrowAlpha);
    }

    double width = bounds().width();
    // One point high, so a tip can grow it by a transform alone. Index 0 puts it behind the text
    // and the bar's other subviews.
    auto band = View::create({ 0, tipAreaHeight, width, 1 });
    band->setBackgroundColor(Color::fromWhite(0.0, 0.13));
    band->setUserInteractionEnabled(false);
    labelBackground = band.get();
    insertSubview(std::move(band), 0);

    auto text = TextView::create({ 0, 0, width, tipAreaHeight });
    text->setEditable(false);
    text->setBackgroundColor(Color::clearColor());
    text->setOpaque(false);
    text->setContentToHTMLString("");
    text->setTextColor(Color::whiteColor());
    // A plain pointer taken before the move; the view lives on as a subview of the bar.
    labelText = text.get();
    insertSubview(std::move(text), 1);

    pages.clear();
    // Uses the ordinary hiding path, which leaves the text at alpha 0 and tipsShow false.
    hideOptionsLabel();

    // Lowers the bar until only its top 90 points remain in place: a bar 250 high moves down by
    // 160.
    setTransform(AffineTransform::makeTranslation(0, frame().height() - tipAreaHeight));

    if (buttonHolder)
        buttonHolder->setDelegate(this);
    newPage = -1;
    updatePage = false;
}

// Pages ------------------------------------------------------------------------------------

void MenuScrollView::addPage(std::shared_ptr<OptionsPageView> page)
{
    if (!page)
        return;
    pages.push_back(page);
    if (pageIndicator)
        pageIndicator->setNumberOfPages(int(pages.size()));
    // Later pages only add a dot and wait for goToPage.
    if (pages.size() != 1)
        return;
    if (buttonHolder)
        buttonHolder->replaceSubview(nullptr, page, TransitionType::Fade, TransitionSubtype::None, Seconds(0));
    newPage = 0;
    updatePage = true;
}

int MenuScrollView::currentPageNumber() const
{
    // Changes only when a slide ends, so during a slide this is still the page being left.
    return pageIndicator ? pageIndicator->currentPage() : 0;
}

void MenuScrollView::goToPage(int n)
{
    int count = int(pages.size());
    if (count == 0 || !buttonHolder)
        return;
    int current = currentPageNumber();
    // The remainder keeps the sign of n, so with three pages -1 gives -1 and becomes 2, while 3
    // gives 0.
    int target = n % count;
    if (target < 0)
        target += count;
    if (target == current)
        return;
    // Before the modulo: wrapping from the first page to the last comes in from the left.
    auto direction = n < current ? TransitionSubtype::FromLeft : TransitionSubtype::FromRight;
    // Null if the dots name a page that isn't in the list, so pages is never indexed out of range.
    View* shown = current >= 0 && current < count ? pages[size_t(current)].get() : nullptr;
    // The target is noted only after the holder accepts. A refused request leaves newPage alone,
    // so a slide under way still ends on its own page.
    if (!buttonHolder->replaceSubview(shown, pages[size_t(target)], TransitionType::Push, direction, pageSlideDuration))
        return;
    newPage = target;
    updatePage = true;
}

// Looks at the direct subviews of each page, in the order the pages were added, and returns the
// first match. The page keeps ownership of the button.
ScrollerButton* MenuScrollView::buttonForAction(std::string_view selector) const
{
    for (const auto& page : pages) {
        for (const auto& view : page->subviews()) {
            if (auto* button = dynamic_cast<ScrollerButton*>(view.get());
                button && button->actionSelector() == selector)
                return button;
        }
    }
    return nullptr;
}

void MenuScrollView::cancelPendingRequests()
{
    auto& loop = RunLoop::main();
    // Requests are cancelled by target, so the bar and each subview of a page need their own call.
    loop.cancelPreviousPerformRequests(*this);
    for (const auto& page : pages) {
        for (const auto& view : page->subviews())
            loop.cancelPreviousPerformRequests(*view);
    }
}

void MenuScrollView::previousPage()
{
    goToPage(currentPageNumber() - 1);
}

void MenuScrollView::nextPage()
{
    goToPage(currentPageNumber() + 1);
}

void MenuScrollView::changePageAction(Object* sender)
{
    // Without this, a null sender would equal an arrow outlet that was never set and turn the
    // page.
    if (!sender)
        return;
    if (sender == leftArrow)
        previousPage();
    else if (sender == rightArrow)
        nextPage();
}

Rect MenuScrollView::optionsRect() const
{
    return buttonHolder ? buttonHolder->bounds() : Rect {};
}

void MenuScrollView::transitionViewDidFinish(TransitionView&)
{
    // Only a finish that follows a page change moves the dots; the flag is then cleared so that
    // the next one needs a new request.
    if (!updatePage)
        return;
    if (pageIndicator)
        pageIndicator->setCurrentPage(newPage);
    updatePage = false;
}

// Showing and hiding -------------------------------------------------------------------------

void MenuScrollView::showHideAction(Object* sender)
{
    auto* triangle = dynamic_cast<HideTriangleView*>(sender);
    if (!triangle)
        return;
    // Read before the triangle is turned, because the slide and the thumbnails below both depend
    // on the old direction.
    int direction = triangle->direction();
    double height = frame().height();
    // Held for the whole call, so the shutter surface can't go away between the check and the
    // message. If it is already gone, the bar slides alone.
    auto shutter = snapButton.lock();
    View::beginAnimations("showHide");
    View::setAnimationDuration(showHideDuration);
    if (direction == 0) {
        setTransform(AffineTransform::makeTranslation(0, height - tipAreaHeight));
        // Sent inside the animation block, so view changes made during the call move together with
        // the bar.
        if (shutter)
            shutter->invokeSelector("lengthenView", nullptr);
    } else if (direction == 1) {
        setTransform(AffineTransform::identity());
        if (shutter)
            shutter->invokeSelector("shortenView", nullptr);
    }
    triangle->changeDirection();
    View::commitAnimations();
    // The old direction 1 means the bar has just come in, so the thumbnails hide; otherwise they
    // show.
    if (previewManager)
        previewManager->setHidden(direction == 1);
}

// Tips ---------------------------------------------------------------------------------------

void MenuScrollView::showOptionsLabel(const std::string& html)
{
    if (labelText)
        labelText->setContentToHTMLString(html);
    // When a tip is already up, only its text is replaced and the animations don't start again.
    if (tipsShow)
        return;
    View::beginAnimations("showTip");
    View::setAnimationDuration(tipBandGrowDuration);
    // Scaling about its centre stretches the band from y = 90–91 to 46–135, and the shift of -45
    // brings it to 1–90, filling the tip area. The shift comes after the scale so that it isn't
    // multiplied by 89.
    if (labelBackground)
        labelBackground->setTransform(
            AffineTransform::makeScale(1, tipPanelHeight).concat(AffineTransform::makeTranslation(0, -45)));
    View::commitAnimations();
    View::beginAnimations("showTipText");
    View::setAnimationDuration(tipTextShowDuration);
    // The text waits for the band: it starts at 0.13 s and is fully visible at 0.2 s.
    View::setAnimationDelay(tipBandGrowDuration);
    if (labelText)
        labelText->setAlpha(1);
    View::commitAnimations();
    tipsShow = true;
}

void MenuScrollView::hideOptionsLabel()
{
    tipsShow = false;
    View::beginAnimations("hideTipText");
    View::setAnimationDuration(tipTextHideDuration);
    // If the text is still fading in, the fade-out starts from the alpha on screen instead of
    // jumping to full first.
    View::setAnimationBeginsFromCurrentState(true);
    if (labelText)
        labelText->setAlpha(0);
    View::commitAnimations();
    View::beginAnimations("hideTip");
    View::setAnimationDuration(tipBandShrinkDuration);
    // The reverse of showing: the text fades for 0.1 s, then the band shrinks until 0.35 s.
    View::setAnimationDelay(tipTextHideDuration);
    if (labelBackground)
        labelBackground->setTransform(AffineTransform::identity());
    View::commitAnimations();
}

View* MenuScrollView::hitTest(Point inBounds, const Event* event)
{
    // The normal search runs first, so a button lying over the tip area is found before the bar
    // itself is ruled out.
    View* hit = View::hitTest(inBounds, event);
    if (hit == this || (hit && (hit == labelText || hit == labelBackground)))
        return nullptr;
    return hit;
}

void MenuScrollView::dumpProperties(nlohmann::json& out) const
{
    View::dumpProperties(out);
    out["hiddenBar"] = hidden();
    out["currentPage"] = currentPageNumber();
    out["pages"] = pages.size();
    out["tipsShow"] = tipsShow;
    // The text outlasts hiding, so tipsShow, not an empty tip, tells whether one is showing.
    out["tip"] = labelText ? labelText->plainText() : std::string();
}

}
