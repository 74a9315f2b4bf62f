#pragma once

#include "kit/script/ScriptHost.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kit {
class Presenter;
}

// The program's side of a script: touches, buttons and system events go to the presenter
// (and through it to the window, the device and the application), screenshots and dumps
// to files. Main thread only; the presenter must outlive it.
class ScriptHostImpl final : public kit::ScriptHost {
public:
    explicit ScriptHostImpl(kit::Presenter&);

    // Where a script's file names end up (default: as written, relative to the current
    // folder), and whether each written file is announced on standard output.
    using PathMapper = std::function<std::filesystem::path(const std::string& scriptPath)>;
    void setScreenshotPathMapper(PathMapper mapper) { screenshotPath_ = std::move(mapper); }
    void setDumpPathMapper(PathMapper mapper) { dumpPath_ = std::move(mapper); }
    void setAnnouncesFiles(bool announces) { announcesFiles_ = announces; }

    // The application's services behind wait-saved and the location commands. Without a
    // handler, wait-saved returns at once and a fix is only kept (lastLocation) and logged.
    // The pending handler says whether shots a press has started are still to come; time
    // passes while it holds, at most shotWaitLimit (longer than any countdown and its
    // pictures: a shot that can no longer come must not stop the script for good).
    static constexpr kit::Seconds shotWaitLimit { 30 };
    void setShotsPendingHandler(std::function<bool()> handler) { shotsPendingHandler_ = std::move(handler); }
    // wait-camera and wait-camera-lost wait at most this long in real time for a camera,
    // which delivers in real time whatever the clock.
    static constexpr kit::Seconds cameraWaitLimit { 10 };
    // `present` (when given) tells wait-camera-lost whether there is a camera still, live or
    // not; without it, a camera that is not live counts as lost.
    void setCameraHandlers(
        std::function<void()> next, std::function<bool()> live, std::function<bool()> present = nullptr)
    {
        nextCameraHandler_ = std::move(next);
        cameraLiveHandler_ = std::move(live);
        cameraPresentHandler_ = std::move(present);
    }
    void setWaitSavedHandler(std::function<void()> handler) { waitSavedHandler_ = std::move(handler); }
    // The option commands reach the application through this; without it they are only logged.
    using OptionHandler = std::function<void(const std::string& name, int state)>;
    void setOptionHandler(OptionHandler handler) { optionHandler_ = std::move(handler); }
    using LocationHandler = std::function<void(double latitude, double longitude, double accuracy)>;
    void setLocationHandlers(LocationHandler fix, std::function<void()> failure)
    {
        locationHandler_ = std::move(fix);
        locationFailHandler_ = std::move(failure);
    }

    void touches(const std::vector<kit::FingerChange>&) override;
    void volume(bool up) override;
    void orientation(int) override;
    void memoryWarning() override;
    void nextCamera() override;
    void waitForCamera(bool live) override;
    void resignActive() override;
    void location(double latitude, double longitude, double accuracy) override;
    void locationFail() override;
    void option(const std::string& name, int state) override;
    kit::Result<void> screenshot(const std::string& path) override;
    kit::Result<void> dump(const std::string& path) override;
    void waitForShots() override;
    void waitSaved() override;
    void quit() override;
    void advance(kit::Seconds) override;

    struct LocationFix {
        double latitude, longitude, accuracy;
    };
    // The last fix a script delivered, or nullopt after a failure or before any.
    const std::optional<LocationFix>& lastLocation() const { return lastLocation_; }

    // The view tree as the dump writes it: 2-space indented JSON and a final newline.
    static std::string dumpText(const kit::Presenter&);

private:
    kit::Presenter& presenter_;
    PathMapper screenshotPath_;
    PathMapper dumpPath_;
    bool announcesFiles_ { false };
    std::function<bool()> shotsPendingHandler_;
    std::function<void()> waitSavedHandler_;
    std::function<void()> nextCameraHandler_;
    std::function<bool()> cameraLiveHandler_;
    std::function<bool()> cameraPresentHandler_;
    OptionHandler optionHandler_;
    LocationHandler locationHandler_;
    std::function<void()> locationFailHandler_;
    std::optional<LocationFix> lastLocation_;
};
