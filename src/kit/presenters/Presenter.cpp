#include "kit/presenters/Presenter.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/Window.h"

namespace kit {

Presenter::Presenter(std::shared_ptr<Window> window, PresenterOptions options)
    : window_(std::move(window))
    , options_(options)
{
}

Presenter::~Presenter() = default;

void Presenter::touches(const std::vector<FingerChange>& changes)
{
    std::vector<TouchInput> inputs;
    inputs.reserve(changes.size());
    for (const auto& change : changes)
        inputs.push_back({ change.id, change.phase, change.location });
    window_->sendTouches(inputs, RunLoop::main().now());
}

void Presenter::pressVolumeButton(bool up)
{
    log(up ? "presenter: volume up" : "presenter: volume down");
    if (volumeButtonHandler_) {
        volumeButtonHandler_(up);
        return;
    }
    NotificationCenter::defaultCenter().postNotification(volumeNotificationName, nullptr);
}

void Presenter::setDeviceOrientation(int orientation)
{
    logf("presenter: orientation %d", orientation);
    Device::currentDevice().setOrientation(orientation);
}

void Presenter::memoryWarning()
{
    log("presenter: memory warning");
    Application::sharedApplication().receiveMemoryWarning();
}

void Presenter::nextCamera()
{
    log("presenter: next camera");
    if (cameraSwitchHandler_)
        cameraSwitchHandler_();
}

void Presenter::resignActive()
{
    // Fingers on the screen are cancelled when the application stops being active.
    window_->cancelAllTouches(RunLoop::main().now());
    Application::sharedApplication().resignActive();
}

void Presenter::requestTermination()
{
    terminationRequested_ = true;
    wakeFromAnyThread();
}

void Presenter::terminateApplication()
{
    auto& application = Application::sharedApplication();
    if (!application.isTerminating())
        application.terminate();
}

Result<void> Presenter::screenshot(const std::filesystem::path& path)
{
    compositor_.render(*window_, screenshotScale());
    return compositor_.writePNG(path.string());
}

}
