// The delegate's links to the options bar and the quick view: the option buttons' state,
// the bar's page, visibility, tips and catalogue, the quick view's docking.

#include "app/core/LumivaneAppDelegate.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "optionsbar/HideTriangleView.h"
#include "optionsbar/MenuScrollView.h"
#include "optionsbar/OptionsCatalogue.h"
#include "optionsbar/ScrollerButton.h"
#include "platform/ShellShortcut.h"
#include "quickview/DeleteCancelView.h"
#include "quickview/ThumbnailManager.h"

using namespace kit;

namespace lumivane {

std::optional<int> LumivaneAppDelegate::optionState(Object* sender)
{
    if (auto* button = dynamic_cast<ScrollerButton*>(sender))
        return button->getCurrentState();
    return std::nullopt;
}

bool LumivaneAppDelegate::optionsHidden() const
{
    return buttonBar && buttonBar->hidden();
}

int LumivaneAppDelegate::optionsBarPageNumber() const
{
    return buttonBar ? buttonBar->currentPageNumber() : 0;
}

bool LumivaneAppDelegate::getTipsShowState()
{
    return buttonBar && buttonBar->getTipsShowState();
}

void LumivaneAppDelegate::showOptionsLabel(const std::string& html)
{
    if (buttonBar)
        buttonBar->showOptionsLabel(html);
}

void LumivaneAppDelegate::hideOptionsLabel()
{
    if (buttonBar)
        buttonBar->hideOptionsLabel();
}

void LumivaneAppDelegate::createOptionsPages()
{
    if (!buttonBar)
        return;
    OptionSavedStates saved;
    // Each button starts from the integer as stored (it replaces one outside its states).
    saved.colorStatus = int(options.colorStatus);
    saved.burstStatus = options.burstStatus;
    saved.timerStatus = int(options.timerStatus);
    saved.levelStatus = options.levelStatus;
    saved.zoomStatus = options.zoomStatus;
    saved.rotateStatus = options.rotateStatus;
    saved.sizeStatus = int(options.sizeStatus);
    saved.previewState = int(options.previewState);
    saved.soundStatus = options.soundStatus;
    auto& defaults = settings ? *settings : UserDefaults::standardUserDefaults();
    quickViewButton = lumivane::createOptionsPages(*buttonBar, *this, saved, defaults);
}

void LumivaneAppDelegate::setPreviewState(int state)
{
    // previewShow and dockSide follow from the state.
    options.previewState = QuickViewState(state);
    if (state != 0) {
        if (previewManager) {
            previewManager->setDockSide(options.dockSide());
            previewManager->setEnabled(true);
        }
    } else if (previewManager) {
        previewManager->setEnabled(false);
        previewManager->setDockSide(1);
    }
    if (delButton)
        delButton->setDockSide(options.dockSide());
}

void LumivaneAppDelegate::setDoubleTap()
{
    auto& defaults = settings ? *settings : UserDefaults::standardUserDefaults();
    auto domain = defaults.persistentDomainForName("com.apple.springboard").value_or(nlohmann::json::object());
    std::string url = "doubletap://" + Bundle::mainBundle().bundleIdentifier();
    domain["SBDoubleTapURL"] = url;
    defaults.setPersistentDomain(std::move(domain), "com.apple.springboard");
    confirmedDTap = true;
    // The desktop's own start shortcut, where it offers one.
    ShellShortcut::bindLaunchShortcut(ShellShortcut::currentProgram(), url);
}

}
