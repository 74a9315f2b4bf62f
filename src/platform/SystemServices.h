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
// opened with the desktop's default application for them (DefaultApplication.h), the log
// saying when nothing can open them; headless, requests are only recorded. Main thread only.
class SystemServices {
public:
    static SystemServices& shared();
    // Gives the shared services a fresh state (no media path, nothing posted or opened);
    // the headless choice returns to the automatic one. For tests.
    static void resetShared();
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

    // Every URI asked to be opened (a folder as its file:// URI), also when headless.
    const std::vector<std::string>& openRequests() const { return openRequests_; }

    // Makes the application's URL and launch requests come here.
    void installApplicationHandlers(kit::Application&);

    // The scheme check for a URL.
    static bool isOpenableURL(std::string_view url);

    static constexpr const char* photoAlbumIdentifier = "com.apple.mobileslideshow-Photos";

private:
    bool open(const std::string& uri);

    std::filesystem::path mediaBasePath_;
    std::vector<std::string> posted_;
    std::vector<std::string> openRequests_;
};

// The system-wide notification call the application makes (see SystemServices::notifyPost).
void notify_post(std::string_view name);

}
