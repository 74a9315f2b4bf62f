#include "info/AboutView.h"

#include "info/GeoPosition.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/ObjectClass.h"
#include "kit/foundation/TextEncoding.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

#include <cstdio>

namespace lumivane {

const kit::ObjectClass& AboutView::staticObjectClass()
{
    using A = AboutView;
    static const kit::ObjectClass table = kit::ObjectClass::define<A>("AboutView", kit::View::staticObjectClass())
                                              .selector("refreshGPS:", &A::refreshGPS)
                                              .selector("loadHelpPage", &A::loadHelpPage)
                                              .selector("closeHelpPage", &A::closeHelpPage)
                                              .selector("updateGPSLabels", &A::updateGPSLabels)
                                              .outlet("helpButton", &A::helpButton)
                                              .outlet("aboutButton", &A::aboutButton)
                                              .outlet("xButton", &A::xButton)
                                              .outlet("gpsButton", &A::gpsButton)
                                              .outlet("shortcutButton", &A::shortcutButton)
                                              .outlet("gpstext", &A::gpstext)
                                              .outlet("geotagLabel", &A::geotagLabel)
                                              .factory([] { return AboutView::create(); });
    return table;
}

std::shared_ptr<AboutView> AboutView::create(kit::Rect frame)
{
    return std::make_shared<AboutView>(frame);
}

AboutView::AboutView(kit::Rect frame)
    : kit::View(frame)
{
}

std::string AboutView::localized(const char* key) const
{
    return kit::Bundle::mainBundle().localizedString(key, "");
}

bool AboutView::isUTF8HelpFile(const std::string& name)
{
    return name == "help_japanese" || name == "help_zhcn" || name == "help_zhtw";
}

void AboutView::awakeFromNib()
{
    for (auto [button, key] : { std::pair { helpButton, "HELP" }, std::pair { aboutButton, "ABOUT" } }) {
        if (!button)
            continue;
        button->setTitle(localized(key), kit::ControlState::Normal);
        button->setTitle(localized(key), kit::ControlState::Highlighted);
    }
    if (shortcutButton) {
        shortcutButton->setTitle(localized("SHORTCUTBUTTON"), kit::ControlState::Normal);
        shortcutButton->setTitle(localized("SHORTCUTBUTTON"), kit::ControlState::Highlighted);
    }

    helpView = kit::WebView::create(frame());
    helpView->setBackgroundColor(kit::Color::clearColor());
    helpView->setOpaque(false);
    helpView->setTextColor(kit::Color::whiteColor());
    helpView->setFont(kit::Font::systemFont(14));
    helpView->setDelegate(this);
    // Addresses outside the help (a web site) go to the desktop's browser.
    helpView->openExternal = [](const std::string& url) { kit::Application::sharedApplication().openURL(url); };

    std::string name = localized("HELP_FILE");
    url_str.reset();
    if (auto path = kit::Bundle::mainBundle().pathForResource(name, helpResourceType)) {
        std::string encoding = isUTF8HelpFile(name) ? "UTF-8" : kit::defaultTextEncoding();
        if (auto text = kit::readTextFile(*path, encoding))
            url_str = text.releaseValue();
        else
            kit::log("help file unreadable: " + text.error());
    } else {
        kit::log("no help file " + name + "." + helpResourceType);
    }

    helpView->setAlpha(0);
    helpView->loadHTMLString(url_str.value_or(std::string()));

    if (geotagLabel)
        geotagLabel->setText(localized("GEOTAG_TITLE"));
    updateGPSLabels();

    addSubview(helpView);
    if (xButton) {
        xButton->setAlpha(0);
        bringSubviewToFront(xButton);
    }
}

void AboutView::setHelpShown(bool shown)
{
    double covered = shown ? 0 : 1;
    if (helpView)
        helpView->setAlpha(shown ? helpShownAlpha : 0);
    if (xButton)
        xButton->setAlpha(shown ? 1 : 0);
    for (kit::View* view : { static_cast<kit::View*>(helpButton), static_cast<kit::View*>(aboutButton),
             static_cast<kit::View*>(gpstext), static_cast<kit::View*>(geotagLabel), static_cast<kit::View*>(gpsButton),
             static_cast<kit::View*>(shortcutButton) }) {
        if (view)
            view->setAlpha(covered);
    }
}

void AboutView::loadHelpPage()
{
    kit::View::beginAnimations();
    setHelpShown(true);
    kit::View::commitAnimations();
}

void AboutView::closeHelpPage()
{
    kit::View::beginAnimations();
    setHelpShown(false);
    kit::View::commitAnimations();
}

void AboutView::updateGPSLabels()
{
    if (!gpstext)
        return;
    auto position = GeoPosition::sharedInstance();
    if (!position->getValuesState()) {
        gpstext->setText(localized("GEOTAG_REFRESH"));
        return;
    }
    char text[64];
    std::snprintf(
        text, sizeof text, "%1.2f %1.2f", double(position->getCurrLatitude()), double(position->getCurrLongitude()));
    gpstext->setText(text);
}

void AboutView::refreshGPS(kit::Object*)
{
    kit::log("Pressed refresh GPS");
    if (auto manager = GeoPosition::sharedInstance()->locationManager())
        manager->startUpdatingLocation();
}

bool AboutView::webViewShouldStartLoad(kit::WebView&, const std::string&, kit::NavigationType)
{
    return true;
}

}
