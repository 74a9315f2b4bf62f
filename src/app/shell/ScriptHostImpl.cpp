#include "app/shell/ScriptHostImpl.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/presenters/Presenter.h"
#include "kit/ui/Window.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

using namespace kit;

namespace {

std::filesystem::path asWritten(const std::string& path)
{
    return path;
}

}

ScriptHostImpl::ScriptHostImpl(Presenter& presenter)
    : presenter_(presenter)
    , screenshotPath_(asWritten)
    , dumpPath_(asWritten)
{
}

void ScriptHostImpl::touches(const std::vector<FingerChange>& changes)
{
    presenter_.touches(changes);
}

void ScriptHostImpl::volume(bool up)
{
    presenter_.pressVolumeButton(up);
}

void ScriptHostImpl::orientation(int orientation)
{
    presenter_.setDeviceOrientation(orientation);
}

void ScriptHostImpl::memoryWarning()
{
    presenter_.memoryWarning();
}

void ScriptHostImpl::resignActive()
{
    presenter_.resignActive();
}

void ScriptHostImpl::location(double latitude, double longitude, double accuracy)
{
    lastLocation_ = LocationFix { latitude, longitude, accuracy };
    if (accuracy < 0)
        logf("script: location %.6f %.6f, an invalid fix (accuracy %.1f)", latitude, longitude, accuracy);
    else
        logf("script: location %.6f %.6f ±%.1f m", latitude, longitude, accuracy);
    if (locationHandler_)
        locationHandler_(latitude, longitude, accuracy);
}

void ScriptHostImpl::locationFail()
{
    lastLocation_.reset();
    log("script: location failed");
    if (locationFailHandler_)
        locationFailHandler_();
}

void ScriptHostImpl::option(const std::string& name, int state)
{
    logf("script: option %s %d", name.c_str(), state);
    if (optionHandler_)
        optionHandler_(name, state);
}

Result<void> ScriptHostImpl::screenshot(const std::string& path)
{
    auto target = screenshotPath_(path);
    if (auto written = presenter_.screenshot(target); !written)
        return makeError("cannot write the screenshot '" + target.string() + "': " + written.error());
    logf("script: screenshot %s", target.c_str());
    if (announcesFiles_)
        std::printf("Screenshot written to %s\n", std::filesystem::absolute(target).c_str());
    return {};
}

std::string ScriptHostImpl::dumpText(const Presenter& presenter)
{
    return presenter.window().dumpTree().dump(2) + "\n";
}

Result<void> ScriptHostImpl::dump(const std::string& path)
{
    auto target = dumpPath_(path);
    std::string text = dumpText(presenter_);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = FileManager::defaultManager().writeFileAtomically(target, bytes, AtomicWrite::ReplaceFile);
        !written)
        return makeError("cannot write the dump '" + target.string() + "': " + written.error());
    logf("script: dump %s", target.c_str());
    if (announcesFiles_)
        std::printf("View tree written to %s\n", std::filesystem::absolute(target).c_str());
    return {};
}

void ScriptHostImpl::waitForShots()
{
    if (!shotsPendingHandler_ || !shotsPendingHandler_())
        return;
    log("script: wait-saved: waiting for the shots under way");
    presenter_.advanceWhile(shotsPendingHandler_, shotWaitLimit);
}

void ScriptHostImpl::nextCamera()
{
    presenter_.nextCamera();
}

void ScriptHostImpl::waitForCamera(bool live)
{
    if (!cameraLiveHandler_)
        return;
    auto waiting = [this, live] {
        if (live)
            return !cameraLiveHandler_();
        return cameraPresentHandler_ ? cameraPresentHandler_() : cameraLiveHandler_();
    };
    if (!waiting())
        return;
    log(live ? "script: wait-camera: waiting for a live picture"
             : "script: wait-camera-lost: waiting for the camera to go");
    auto pending = [this, waiting] { return waiting() && !presenter_.isTerminationRequested(); };
    auto& loop = kit::RunLoop::main();
    if (!loop.clock().isManual()) {
        presenter_.advanceWhile(pending, cameraWaitLimit);
        return;
    }
    // Virtual time stands still while the camera's frames come in real time.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::nanoseconds>(cameraWaitLimit);
    while (pending()) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) {
            logf("script: still no %s after %.0f s; going on", live ? "live picture" : "loss of the camera",
                cameraWaitLimit.count());
            return;
        }
        loop.waitForWork(loop.now() + left);
        loop.runDue();
    }
}

void ScriptHostImpl::waitSaved()
{
    if (waitSavedHandler_)
        waitSavedHandler_();
}

void ScriptHostImpl::quit()
{
    presenter_.requestTermination();
}

void ScriptHostImpl::advance(Seconds duration)
{
    presenter_.advance(duration);
}
