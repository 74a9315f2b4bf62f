// The application delegate's side of the info page: the help in and out, the about alert
// and the start-shortcut confirmation. Main thread only.

#include "app/core/LumivaneAppDelegate.h"

#include "info/AboutView.h"
#include "kit/foundation/Bundle.h"
#include "kit/ui/ActionSheet.h"

namespace lumivane {

namespace {

// `format` with its one object placeholder ("%@") replaced by `argument`; a format
// without one is shown as it is.
std::string formatWithObject(const std::string& format, const std::string& argument)
{
    std::string result = format;
    if (size_t at = result.find("%@"); at != std::string::npos)
        result.replace(at, 2, argument);
    return result;
}

}

void LumivaneAppDelegate::showHelp(kit::Object*)
{
    if (auto* page = dynamic_cast<AboutView*>(aboutView.get()))
        page->loadHelpPage();
}

void LumivaneAppDelegate::closeHelpView(kit::Object*)
{
    if (auto* page = dynamic_cast<AboutView*>(aboutView.get()))
        page->closeHelpPage();
}

void LumivaneAppDelegate::showAbout(kit::Object*)
{
    aboutPopup = kit::ActionSheet::createAlert(localized("ABOUT_TITLE"), { "OK" }, 1, this, this);
    aboutPopup->setBodyText(formatWithObject(localized("ABOUT_BODY"), versionString()));
    aboutPopup->popupAlertAnimated(true);
}

void LumivaneAppDelegate::confirmDoubleTap(kit::Object*)
{
    confirmTap = kit::ActionSheet::createAlert(
        localized("CONFIRM_DOUBLE_TAP"), { localized("CONFIRM"), localized("CANCEL") }, 1, this, this);
    confirmTap->setBodyText(localized("CONFIRM_DOUBLE_TAP_BODY"));
    confirmTap->popupAlertAnimated(true);
}

}
