#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit;

namespace {

class RecordingDelegate : public ApplicationDelegate {
public:
    void applicationDidFinishLaunching(Application&) override { calls.push_back("launched"); }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationWillTerminate(Application& app) override
    {
        calls.push_back(app.isTerminating() ? "terminate" : "terminate before the flag");
    }
    void applicationDidReceiveMemoryWarning(Application&) override { calls.push_back("memory"); }
    std::vector<std::string> calls;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { Application::resetSharedApplication(); }
    void TearDown() override { Application::resetSharedApplication(); }
};

}

TEST_F(ApplicationTest, TheDelegateHearsTheLifeCycleAndTerminationOnce)
{
    auto& app = Application::sharedApplication();
    EXPECT_EQ(&app, &Application::sharedApplication());
    RecordingDelegate delegate;
    app.setDelegate(&delegate);
    app.finishLaunching();
    app.resignActive();
    app.receiveMemoryWarning();
    EXPECT_FALSE(app.isTerminating());
    app.terminate();
    app.terminate();
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "launched", "resign", "memory", "terminate" }));
}

TEST_F(ApplicationTest, SystemRequestsGoToTheHandlersAndAreRecorded)
{
    auto& app = Application::sharedApplication();
    EXPECT_FALSE(app.openURL("http://example.com/")); // no handler: refused, still recorded
    EXPECT_EQ(app.lastOpenedURL(), "http://example.com/");

    std::vector<std::string> launched;
    app.setLaunchHandler([&](const std::string& id, bool suspended) {
        launched.push_back(id + (suspended ? " suspended" : ""));
        return true;
    });
    EXPECT_TRUE(app.launchApplicationWithIdentifier("com.apple.mobileslideshow-Photos", false));
    EXPECT_EQ(launched, std::vector<std::string> { "com.apple.mobileslideshow-Photos" });
    EXPECT_EQ(app.lastLaunchedIdentifier(), "com.apple.mobileslideshow-Photos");
    EXPECT_FALSE(app.lastLaunchSuspended());

    EXPECT_TRUE(app.isSystemVolumeHUDEnabled());
    app.setSystemVolumeHUDEnabled(false);
    EXPECT_FALSE(app.isSystemVolumeHUDEnabled());
}

TEST_F(ApplicationTest, TheKeyWindowIsTheOneMadeKeyAndForgottenWhenItGoes)
{
    auto& app = Application::sharedApplication();
    {
        auto window = Window::create({ 0, 0, 320, 480 });
        window->setHidden(true);
        window->makeKeyAndVisible();
        EXPECT_FALSE(window->isHidden());
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_EQ(app.keyWindow(), window.get());
        EXPECT_EQ(Window::keyWindow(), window.get());
    }
    EXPECT_EQ(app.keyWindow(), nullptr);
    EXPECT_EQ(Window::keyWindow(), nullptr);
}
