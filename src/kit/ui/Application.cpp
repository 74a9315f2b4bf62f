#include "kit/ui/Application.h"

#include "kit/foundation/Log.h"

#include <memory>

namespace kit {

namespace {
std::shared_ptr<Application> theApplication;
}

Application& Application::sharedApplication()
{
    if (!theApplication)
        theApplication = std::make_shared<Application>();
    return *theApplication;
}

bool Application::hasSharedApplication()
{
    return theApplication != nullptr;
}

void Application::resetSharedApplication()
{
    theApplication.reset();
}

void Application::finishLaunching()
{
    if (delegate_)
        delegate_->applicationDidFinishLaunching(*this);
}

void Application::resignActive()
{
    if (delegate_)
        delegate_->applicationWillResignActive(*this);
}

void Application::receiveMemoryWarning()
{
    if (delegate_)
        delegate_->applicationDidReceiveMemoryWarning(*this);
}

void Application::terminate()
{
    if (terminating_)
        return;
    terminating_ = true;
    if (delegate_)
        delegate_->applicationWillTerminate(*this);
}

bool Application::openURL(const std::string& url)
{
    lastOpenedURL_ = url;
    if (!urlHandler_) {
        log("Application: no handler to open " + url);
        return false;
    }
    return urlHandler_(url);
}

bool Application::launchApplicationWithIdentifier(const std::string& identifier, bool suspended)
{
    lastLaunchedIdentifier_ = identifier;
    lastLaunchSuspended_ = suspended;
    if (!launchHandler_) {
        log("Application: no handler to launch " + identifier);
        return false;
    }
    return launchHandler_(identifier, suspended);
}

}
