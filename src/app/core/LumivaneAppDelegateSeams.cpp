// FIXME: the delegate's links to subsystems still to be built. Each function below is
// where one of them connects; until then it does nothing, or the least the launch needs,
// so the application starts, switches pages and saves its settings without them:
//   - the option buttons' state (optionState) once the multi-state button exists;
//   - the options bar's page number, visibility and catalogue (createOptionsPages);
//   - the quick view, the e-mail host and the delete tab (createThumbnailManager,
//     createSendImage, createDeleteButton, setPreviewState, hideDelete);

#include "app/core/LumivaneAppDelegate.h"

#include "app/core/Placeholders.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

using namespace kit;

namespace lumivane {

int LumivaneAppDelegate::optionState(Object* sender)
{
    // FIXME: the option button's getCurrentState once ScrollerButton exists; a view's tag
    // serves until then.
    if (auto* view = dynamic_cast<View*>(sender))
        return view->tag();
    return 0;
}

bool LumivaneAppDelegate::optionsHidden() const
{
    if (auto* bar = dynamic_cast<MenuScrollViewPlaceholder*>(buttonBar))
        return bar->hidden();
    // FIXME: MenuScrollView::hidden once the options bar exists. It reads the bar's
    // transform, as here.
    return buttonBar ? !buttonBar->transform().isIdentity() : false;
}

int LumivaneAppDelegate::optionsBarPageNumber() const
{
    if (auto* bar = dynamic_cast<MenuScrollViewPlaceholder*>(buttonBar))
        return bar->currentPageNumber();
    // FIXME: MenuScrollView::currentPageNumber once the options bar exists.
    return 0;
}

void LumivaneAppDelegate::createOptionsPages()
{
    // FIXME: the options catalogue builds the option buttons here; each sends its setter
    // once as it is created.
}

void LumivaneAppDelegate::createThumbnailManager()
{
    // FIXME: previewManager = a ThumbnailManager on the camera page docked at dockSide,
    // enabled with previewShow, with this delegate as its delegate, handed to the options
    // bar (setPreviewManager).
}

void LumivaneAppDelegate::createSendImage()
{
    // FIXME: sendImage = the e-mail host on the camera page.
}

std::shared_ptr<View> LumivaneAppDelegate::createDeleteButton()
{
    // FIXME: the delete and e-mail tab.
    return nullptr;
}

void LumivaneAppDelegate::setPreviewState(int state)
{
    previewState = state;
    if (state != 0) {
        previewShow = 1;
        dockSide = state - 1;
        // FIXME: previewManager->setDockSide(dockSide), then setEnabled(true).
    } else {
        // FIXME: previewManager->setEnabled(false).
        previewShow = 0;
        dockSide = 1;
        // FIXME: previewManager->setDockSide(1).
    }
    // FIXME: delButton->setDockSide(dockSide), so the tab docks with the thumbnails.
}

void LumivaneAppDelegate::hideDelete()
{
    // FIXME: close the delete tab (delButton) once it exists.
    if (cancelButton)
        cancelButton->setHidden(true);
}

void LumivaneAppDelegate::setDoubleTap()
{
    auto& defaults = settings ? *settings : UserDefaults::standardUserDefaults();
    auto domain = defaults.persistentDomainForName("com.apple.springboard").value_or(nlohmann::json::object());
    domain["SBDoubleTapURL"] = "doubletap://" + Bundle::mainBundle().bundleIdentifier();
    defaults.setPersistentDomain(std::move(domain), "com.apple.springboard");
    confirmedDTap = true;
}

}
