#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kit {
class Application;
}

namespace lumivane {

// The system's side of the requests the application passes on: system-wide notifications,
// opening URLs and launching the photo album. Where a desktop exists, URLs and folders are
// opened with xdg-open, started directly (never through a shell) with the URL or path as
// one argument; headless, requests are only recorded. Main thread only.
class SystemServices {
public:
    static SystemServices& shared();
    SystemServices() = default;

    // Whether the program runs without a desktop: defaults to true when neither DISPLAY nor
    // WAYLAND_DISPLAY is set; the shell sets it for --headless. The shutter sound reads it
    // too.
    static bool isHeadless();
    static void setHeadless(bool);

    // The camera roll's base folder; its DCIM folder is what the album shows. Defaults to
    // the user's pictures folder ($XDG_PICTURES_DIR, else ~/Pictures) + "/Lumivane".
    void setMediaBasePath(std::filesystem::path path) { mediaBasePath_ = std::move(path); }
    std::filesystem::path mediaBasePath() const;

    // A system-wide notification: recorded and logged (nothing on this system listens).
    void notifyPost(std::string_view name);
    const std::vector<std::string>& postedNotifications() const { return posted_; }

    // Opens an http, https or mailto URL; any other scheme is refused with a log line.
    bool openURL(const std::string& url);
    // Only the photo album ("com.apple.mobileslideshow-Photos") is known: it opens the
    // camera roll's DCIM folder (made if missing) in the desktop's viewer. Others are
    // refused with a log line. `suspended` means nothing here.
    bool launchApplicationWithIdentifier(const std::string& identifier, bool suspended);

    // Every command started, or that would have been started when headless.
    const std::vector<std::vector<std::string>>& commands() const { return commands_; }

    // Makes the application's URL and launch requests come here.
    void installApplicationHandlers(kit::Application&);

    // The scheme check and the argument vector used for a URL; nothing when refused.
    static bool isOpenableURL(std::string_view url);
    static std::vector<std::string> openCommand(const std::string& urlOrPath);

    static constexpr const char* photoAlbumIdentifier = "com.apple.mobileslideshow-Photos";

private:
    bool run(std::vector<std::string> arguments);

    std::filesystem::path mediaBasePath_;
    std::vector<std::string> posted_;
    std::vector<std::vector<std::string>> commands_;
};

// The system-wide notification call the application makes (see SystemServices::notifyPost).
void notify_post(std::string_view name);

}
