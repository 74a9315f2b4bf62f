#pragma once

#include "kit/foundation/Object.h"

#include <functional>
#include <optional>
#include <string>

namespace kit {

class Application;
class Window;

// The application's life-cycle callbacks, on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(Application&) { }
    virtual void applicationWillResignActive(Application&) { }
    virtual void applicationWillTerminate(Application&) { }
    virtual void applicationDidReceiveMemoryWarning(Application&) { }
};

// The process's application object: its delegate, its key window, and the requests it
// passes to the system (open a URL, launch another application, the volume overlay).
// The system side of those requests is a pluggable handler; the last request of each kind
// is recorded for tests. Main thread only.
class Application final : public Object {
public:
    static Application& sharedApplication();
    static bool hasSharedApplication();
    // Tests: a fresh application object (the delegate, the window and the records gone).
    static void resetSharedApplication();

    std::string_view className() const override { return "UIApplication"; }

    // Not retained.
    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    Window* keyWindow() const { return keyWindow_; }
    Window* window() const { return keyWindow_; }
    void setKeyWindow(Window* window) { keyWindow_ = window; }

    // The presenter's events, passed on to the delegate.
    void finishLaunching();
    void resignActive();
    void receiveMemoryWarning();
    // Orderly termination: the delegate hears applicationWillTerminate once, then the flag
    // is set for the presenter to leave its loop.
    void terminate();
    bool isTerminating() const { return terminating_; }

    // Returns what the handler returns; without a handler the request is refused (false).
    using URLHandler = std::function<bool(const std::string& url)>;
    using LaunchHandler = std::function<bool(const std::string& identifier, bool suspended)>;
    void setOpenURLHandler(URLHandler handler) { urlHandler_ = std::move(handler); }
    void setLaunchHandler(LaunchHandler handler) { launchHandler_ = std::move(handler); }
    bool openURL(const std::string& url);
    bool launchApplicationWithIdentifier(const std::string& identifier, bool suspended);
    const std::optional<std::string>& lastOpenedURL() const { return lastOpenedURL_; }
    const std::optional<std::string>& lastLaunchedIdentifier() const { return lastLaunchedIdentifier_; }
    bool lastLaunchSuspended() const { return lastLaunchSuspended_; }

    // Whether the system shows its own volume overlay when the volume changes.
    void setSystemVolumeHUDEnabled(bool enabled) { systemVolumeHUDEnabled_ = enabled; }
    bool isSystemVolumeHUDEnabled() const { return systemVolumeHUDEnabled_; }

private:
    ApplicationDelegate* delegate_ { nullptr };
    Window* keyWindow_ { nullptr };
    bool terminating_ { false };
    URLHandler urlHandler_;
    LaunchHandler launchHandler_;
    std::optional<std::string> lastOpenedURL_;
    std::optional<std::string> lastLaunchedIdentifier_;
    bool lastLaunchSuspended_ { false };
    bool systemVolumeHUDEnabled_ { true };
};

}
