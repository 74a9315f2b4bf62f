#pragma once

#include "info/InfoPageLabels.h"
#include "kit/ui/HtmlView.h"
#include "kit/ui/View.h"

#include <memory>
#include <optional>
#include <string>

namespace kit {
class Button;
class Label;
}

namespace lumivane {

// The info page: the geotagging title with the current position (or a hint to refresh it)
// and a button asking for a new fix, the help and about buttons, the start-shortcut
// button, and the help text, which lives hidden in a web view over the page and fades in
// and out. Loaded from the interface file "AboutPage", whose owner (the application
// delegate) receives the buttons' actions except refreshGPS:, which the page handles. The
// delegate retains the page; its controls are subviews and its outlets plain pointers.
// Main thread only.
class AboutView final : public kit::View, public InfoPageLabels, public kit::WebViewDelegate {
public:
    static constexpr const char* helpResourceType = "html";
    // The help text's alpha while shown; the page shows through it.
    static constexpr double helpShownAlpha = 0.7;

    static std::shared_ptr<AboutView> create(kit::Rect frame = {});
    explicit AboutView(kit::Rect frame = {});

    std::string_view className() const override { return "AboutView"; }
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Completes the page once the interface file's outlets are connected: titles, the help
    // web view with the help file loaded, the position label.
    void awakeFromNib() override;

    void loadHelpPage();
    void closeHelpPage();
    void updateGPSLabels() override;
    void refreshGPS(kit::Object* sender);

    // Every request loads, so links in the help text open inside the help view.
    bool webViewShouldStartLoad(kit::WebView&, const std::string& url, kit::NavigationType) override;

    // Whether a help file of this name is read as UTF-8 (the Japanese and Chinese ones);
    // every other one is read in the platform's default text encoding.
    static bool isUTF8HelpFile(const std::string& name);

    kit::Button* getHelpButton() const { return helpButton; }
    kit::Button* getAboutButton() const { return aboutButton; }
    kit::Button* getXButton() const { return xButton; }
    kit::Button* getGpsButton() const { return gpsButton; }
    kit::Button* getShortcutButton() const { return shortcutButton; }
    kit::Label* getGpstext() const { return gpstext; }
    kit::Label* getGeotagLabel() const { return geotagLabel; }
    kit::WebView* getHelpView() const { return helpView.get(); }
    // The help file's text as read; empty when the file is missing or unreadable.
    const std::optional<std::string>& helpText() const { return url_str; }

private:
    std::string localized(const char* key) const;
    // Sets the alphas of the help state's table: the help view and its close button, and the
    // page's controls the help covers (shown = 0 while the help is up, 1 otherwise).
    void setHelpShown(bool shown);

    kit::Button* helpButton { nullptr };
    kit::Button* aboutButton { nullptr };
    kit::Button* xButton { nullptr };
    kit::Button* gpsButton { nullptr };
    // The start-shortcut control; it fades with the other controls the help covers.
    kit::Button* shortcutButton { nullptr };
    kit::Label* gpstext { nullptr };
    kit::Label* geotagLabel { nullptr };
    std::shared_ptr<kit::WebView> helpView;
    std::optional<std::string> url_str;
};

}
