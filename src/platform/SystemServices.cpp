#include "platform/SystemServices.h"

#include "kit/foundation/Log.h"
#include "kit/ui/Application.h"
#include "platform/DefaultApplication.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace lumivane {

namespace {

std::optional<bool> headlessOverride;

bool hasDesktop()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

std::string lowercase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

}

SystemServices& SystemServices::shared()
{
    static SystemServices* services = new SystemServices; // used until exit
    return *services;
}

void SystemServices::resetShared()
{
    shared() = SystemServices();
    headlessOverride.reset();
}

bool SystemServices::isHeadless()
{
    return headlessOverride.value_or(!hasDesktop());
}

void SystemServices::setHeadless(bool headless)
{
    headlessOverride = headless;
}

std::filesystem::path SystemServices::mediaBasePath() const
{
    if (!mediaBasePath_.empty())
        return mediaBasePath_;
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    if (pictures && *pictures)
        return std::filesystem::path(pictures) / "Lumivane";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / "Pictures" / "Lumivane";
}

void SystemServices::notifyPost(std::string_view name)
{
    posted_.emplace_back(name);
    kit::log("notify_post: " + std::string(name));
}

bool SystemServices::isOpenableURL(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme = lowercase(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "mailto")
        return !rest.empty();
    if (scheme != "http" && scheme != "https")
        return false;
    // A host must follow: "http://" and nothing else opens nothing.
    return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
}

bool SystemServices::openURL(const std::string& url)
{
    if (!isOpenableURL(url)) {
        kit::log("openURL: refused (only http, https and mailto open): " + url);
        return false;
    }
    return open(url);
}

bool SystemServices::launchApplicationWithIdentifier(const std::string& identifier, bool)
{
    if (identifier != photoAlbumIdentifier) {
        kit::log("launchApplication: no application " + identifier + " on this system");
        return false;
    }
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(mediaBasePath() / "DCIM", error);
    if (error) {
        kit::log("launchApplication: no camera-roll folder (" + error.message() + ")");
        return false;
    }
    std::filesystem::create_directories(folder, error);
    if (error)
        kit::log("launchApplication: cannot make " + folder.string() + " (" + error.message() + ")");
    return open(fileURIForPath(folder));
}

bool SystemServices::open(const std::string& uri)
{
    openRequests_.push_back(uri);
    if (isHeadless()) {
        kit::log("headless, not opened: " + uri);
        return true;
    }
    if (auto opened = openWithDefaultApplication(uri); !opened) {
        kit::log("nothing on this system opens " + uri + ": " + opened.error());
        return false;
    }
    kit::log("opened " + uri);
    return true;
}

void SystemServices::installApplicationHandlers(kit::Application& application)
{
    application.setOpenURLHandler([this](const std::string& url) { return openURL(url); });
    application.setLaunchHandler([this](const std::string& identifier, bool suspended) {
        return launchApplicationWithIdentifier(identifier, suspended);
    });
}

void notify_post(std::string_view name)
{
    SystemServices::shared().notifyPost(name);
}

}
