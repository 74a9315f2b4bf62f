#include "optionsbar/OptionsCatalogue.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ImageCache.h"
#include "kit/ui/ImageView.h"
#include "optionsbar/MenuScrollView.h"
#include "optionsbar/OptionsPageView.h"
#include "optionsbar/ScrollerButton.h"

using namespace kit;

namespace lumivane {

namespace {

constexpr Rect buttonFrame { 0, 0, 70, 40 };

struct OptionEntry {
    const char* titleKey;
    std::vector<const char*> images;
    std::vector<const char*> tooltipKeys;
    const char* selector;
};

std::shared_ptr<ScrollerButton> makeButton(const OptionEntry& entry, Object& target, int savedState)
{
    std::vector<std::shared_ptr<ImageView>> images;
    for (const char* name : entry.images)
        images.push_back(createImage(name));
    std::vector<std::string> keys(entry.tooltipKeys.begin(), entry.tooltipKeys.end());
    return createButtonWithImages(std::move(images), keys, entry.titleKey, target, entry.selector, savedState);
}

const OptionEntry colorMode { "COLORMODETIPTITLE",
    { "sb_color-full.png", "sb_color-grey.png", "sb_color-sepia.png", "sb_color-invert.png", "sb_color-red.png",
        "sb_color-green.png", "sb_color-blue.png" },
    { "FULLCOLORTIP", "GRAYSCALETIP", "SEPIATIP", "NEGATIVETIP", "REDTIP", "GREENTIP", "BLUETIP" }, "setColorStatus:" };
const OptionEntry burst { "BURSTCAPTIPTITLE", { "sb_burst-off.png", "sb_burst-on.png" },
    { "BURSTCAPOFF", "BURSTCAPON" }, "setBurstStatus:" };
const OptionEntry selfTimer { "DELAYTIMERTIPTITLE",
    { "sb_timer-off.png", "sb_timer-2.png", "sb_timer-5.png", "sb_timer-10.png" },
    { "DELAYTIMEROFF", "DELAYTIMER2SEC", "DELAYTIMER5SEC", "DELAYTIMER10SEC" }, "setTimerStatus:" };
const OptionEntry levelAid { "LEVELAIDTIPTITLE", { "sb_level-off.png", "sb_level-on.png" },
    { "LEVELAIDOFF", "LEVELAIDON" }, "setLevelStatus:" };
// State 0 of the zoom gesture and of auto-rotation means on.
const OptionEntry zoomGesture { "IMAGEZOOMTIPTITLE", { "sb_zoom-on.png", "sb_zoom-off.png" },
    { "IMAGEZOOMON", "IMAGEZOOMOFF" }, "setZoomStatus:" };
const OptionEntry autoRotation { "AUTOROTATIONTIPTITLE", { "sb_rotate-on.png", "sb_rotate-off.png" },
    { "AUTOROTATIONON", "AUTOROTATIONOFF" }, "setRotateStatus:" };
const OptionEntry imageSize { "IMAGESIZETIPTITLE", { "sb_size-large.png", "sb_size-med.png", "sb_size-small.png" },
    { "IMAGESIZELARGE", "IMAGESIZEMEDIUM", "IMAGESIZESMALL" }, "setSizeStatus:" };
const OptionEntry quickView { "PREVIEWLOCTIPTITLE", { "sb_prev-off.png", "sb_prev-left.png", "sb_prev-right.png" },
    { "PREVIEWLOCOFF", "PREVIEWLOCLEFT", "PREVIEWLOCRIGHT" }, "setPreviewState:" };
const OptionEntry touchRing { "TOUCHSENSITIVITYAREATIPTITLE",
    { "sb_touch-sm.png", "sb_touch-med.png", "sb_touch-lg.png" },
    { "TOUCHSENSITIVITYAREASMALL", "TOUCHSENSITIVITYAREAMEDIUM", "TOUCHSENSITIVITYAREALARGE" }, "setTouchRingSize:" };
const OptionEntry quietMode { "QUIETMODETIPTITLE", { "sb_quiet-off.png", "sb_quiet-on.png" },
    { "QUIETMODEOFF", "QUIETMODEON" }, "setQuietStatus:" };

}

std::shared_ptr<ImageView> createImage(std::string_view name)
{
    return ImageView::create(imageNamed(name));
}

std::shared_ptr<ScrollerButton> createButtonWithImages(std::vector<std::shared_ptr<ImageView>> images,
    const std::vector<std::string>& tooltipKeys, const std::string& titleKey, Object& target, std::string selector,
    int savedState)
{
    // A key without a text shows as the key itself.
    auto& bundle = Bundle::mainBundle();
    std::vector<std::string> tooltips;
    for (const auto& key : tooltipKeys)
        tooltips.push_back(bundle.localizedString(key, ""));
    return ScrollerButton::create(buttonFrame, std::move(images), std::move(tooltips),
        bundle.localizedString(titleKey, ""), &target, std::move(selector), savedState);
}

ScrollerButton* createOptionsPages(
    MenuScrollView& bar, Object& target, const OptionSavedStates& saved, const UserDefaults& defaults)
{
    // Made in this order, each sending its setter once as it is made.
    auto preview = makeButton(quickView, target, saved.previewState);
    ScrollerButton* quickViewButton = preview.get();

    std::vector<std::shared_ptr<View>> first {
        makeButton(colorMode, target, saved.colorStatus),
        makeButton(burst, target, saved.burstStatus),
        makeButton(selfTimer, target, saved.timerStatus),
        makeButton(levelAid, target, saved.levelStatus),
    };
    bar.addPage(OptionsPageView::create(bar.optionsRect(), std::move(first)));

    std::vector<std::shared_ptr<View>> second {
        makeButton(zoomGesture, target, saved.zoomStatus),
        makeButton(autoRotation, target, saved.rotateStatus),
        makeButton(imageSize, target, saved.sizeStatus),
    };
    bar.addPage(OptionsPageView::create(bar.optionsRect(), std::move(second)));

    auto ring = makeButton(touchRing, target, int(defaults.integerForKey("TouchRingSize")));
    auto quiet = makeButton(quietMode, target, saved.soundStatus);
    std::vector<std::shared_ptr<View>> third { std::move(preview), std::move(ring), std::move(quiet) };
    bar.addPage(OptionsPageView::create(bar.optionsRect(), std::move(third)));

    bar.goToPage(intValue(defaults.stringForKey("OptionsBarPageNumber")));
    return quickViewButton;
}

}
