#include "platform/SystemServices.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/ui/Application.h"

using namespace lumivane;
using Command = std::vector<std::string>;

TEST(SystemServices, OpensOnlyHttpHttpsAndMailtoURLs)
{
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        { "http://example.org/", true },
        { "HTTPS://example.org/help?x=1&y=2", true },
        { "mailto:someone@example.org", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.org", false },
        { "-h", false },
        { "--help", false },
        { "example.org", false },
        { "http://", false },
        { "http:///etc/passwd", false },
        { "mailto:", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemServices::isOpenableURL(c.url), c.openable) << c.url;
}

TEST(SystemServices, TheOpenCommandPassesTheURLAsOneArgumentWithoutAShell)
{
    std::string url = "https://example.org/a b;$(touch x)`id`|&'\"";
    EXPECT_EQ(SystemServices::openCommand(url), (Command { "xdg-open", url }));
}

TEST(SystemServices, HeadlessRequestsAreRecordedAndRefusedOnesAreNot)
{
    SystemServices::setHeadless(true);
    TempDirectory media;
    SystemServices services;
    services.setMediaBasePath(media.path());
    kit::LogCapture log;

    EXPECT_TRUE(services.openURL("https://example.org/"));
    EXPECT_FALSE(services.openURL("file:///etc/passwd"));
    EXPECT_TRUE(log.contains("file:///etc/passwd"));

    EXPECT_TRUE(services.launchApplicationWithIdentifier(SystemServices::photoAlbumIdentifier, false));
    EXPECT_TRUE(std::filesystem::is_directory(media / "DCIM")) << "the album opens on an existing folder";
    EXPECT_FALSE(services.launchApplicationWithIdentifier("com.example.Unknown", false));
    EXPECT_TRUE(log.contains("com.example.Unknown"));

    EXPECT_EQ(services.commands(), (std::vector<Command> {
        { "xdg-open", "https://example.org/" },
        { "xdg-open", (media / "DCIM").string() },
    }));
}

TEST(SystemServices, ApplicationRequestsReachTheServices)
{
    SystemServices::setHeadless(true);
    SystemServices services;
    kit::Application::resetSharedApplication();
    auto& application = kit::Application::sharedApplication();
    services.installApplicationHandlers(application);
    EXPECT_TRUE(application.openURL("mailto:help@example.org"));
    EXPECT_FALSE(application.openURL("ssh://example.org"));
    ASSERT_EQ(services.commands().size(), 1u);
    EXPECT_EQ(services.commands()[0][1], "mailto:help@example.org");
    kit::Application::resetSharedApplication();
}

TEST(SystemServices, NotifyPostIsRecorded)
{
    size_t before = SystemServices::shared().postedNotifications().size();
    notify_post("com.apple.language.changed");
    ASSERT_EQ(SystemServices::shared().postedNotifications().size(), before + 1);
    EXPECT_EQ(SystemServices::shared().postedNotifications().back(), "com.apple.language.changed");
}
