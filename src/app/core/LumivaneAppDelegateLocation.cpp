// The application delegate's side of the location service: it starts the service at
// launch and hears its notices, on the main thread.

#include "app/core/LumivaneAppDelegate.h"

#include "info/InfoPageLabels.h"
#include "kit/foundation/Log.h"

namespace lumivane {

void LumivaneAppDelegate::initializeGeoPositioning()
{
    geoPosition = GeoPosition::sharedInstance();
    lumivane::initializeGeoPositioning(this);
}

void LumivaneAppDelegate::updateAboutViewLabels()
{
    kit::log("Updating gps coords on the aboutView");
    // While the info page is not loaded the labels wait for its own first update.
    if (auto* page = dynamic_cast<InfoPageLabels*>(aboutView.get()))
        page->updateGPSLabels();
}

// The debug log ends every entry with its line break, so each notice is one line. An
// error that is not a string is named by its class.
void LumivaneAppDelegate::newError(kit::Object* error)
{
    if (auto* text = dynamic_cast<kit::StringObject*>(error))
        addText2Log(text->value());
    else
        addText2Log(error ? std::string(error->className()) : std::string());
}

void LumivaneAppDelegate::newLocationUpdate(const std::string& text)
{
    addText2Log(text);
}

}
