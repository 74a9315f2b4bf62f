#include "platform/SystemServices.h"

#include "platform/DefaultApplication.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/presenters/ProgramProcess.h"
#include "kit/ui/Application.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace lumivane;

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

TEST(SystemServices, AFolderOpensAsItsEscapedFileURI)
{
    EXPECT_EQ(fileURIForPath("/home/a b/#1%/DCIM"), "file:///home/a%20b/%231%25/DCIM");
}

TEST(SystemServices, HeadlessRequestsAreRecordedAndRefusedOnesAreNot)
{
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

    EXPECT_EQ(
        services.openRequests(), (std::vector<std::string> { "https://example.org/", fileURIForPath(media / "DCIM") }));
}

TEST(SystemServices, ApplicationRequestsReachTheServices)
{
    SystemServices services;
    auto& application = kit::Application::sharedApplication();
    services.installApplicationHandlers(application);
    EXPECT_TRUE(application.openURL("mailto:help@example.org"));
    EXPECT_FALSE(application.openURL("ssh://example.org"));
    EXPECT_EQ(services.openRequests(), std::vector<std::string> { "mailto:help@example.org" });
}

TEST(SystemServices, NotifyPostIsRecorded)
{
    size_t before = SystemServices::shared().postedNotifications().size();
    notify_post("com.apple.language.changed");
    ASSERT_EQ(SystemServices::shared().postedNotifications().size(), before + 1);
    EXPECT_EQ(SystemServices::shared().postedNotifications().back(), "com.apple.language.changed");
}

namespace {

// A desktop of the test's own: the desktop-file and association folders point into a
// temporary folder, where one handler, for https and folders, records the URI it is given.
// GIO reads these folders once per process, so each test makes its desktop first.
class PrivateDesktop {
public:
    explicit PrivateDesktop(bool withHandler)
    {
        std::filesystem::create_directories(folder_ / "data/applications");
        std::filesystem::create_directories(folder_ / "config");
        std::filesystem::create_directories(folder_ / "none");
        if (withHandler) {
            auto recorder = folder_ / "record";
            testing_support::writeWholeFile(
                recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recorded().string() + "'\n");
            ::chmod(recorder.c_str(), 0755);
            testing_support::writeWholeFile(folder_ / "data/applications/lumivane-test-recorder.desktop",
                "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string()
                    + " %u\nMimeType=x-scheme-handler/https;inode/directory;\nNoDisplay=true\n");
            testing_support::writeWholeFile(folder_ / "config/mimeapps.list",
                "[Default Applications]\nx-scheme-handler/https=lumivane-test-recorder.desktop\n"
                "inode/directory=lumivane-test-recorder.desktop\n");
        }
        set("XDG_DATA_HOME", folder_ / "data");
        set("XDG_DATA_DIRS", folder_ / "none");
        set("XDG_CONFIG_HOME", folder_ / "config");
        set("XDG_CONFIG_DIRS", folder_ / "none");
        for (const char* name : { "XDG_CURRENT_DESKTOP", "GIO_USE_PORTALS", "DBUS_SESSION_BUS_ADDRESS" })
            unset(name);
        lumivane::SystemServices::setHeadless(false);
    }
    ~PrivateDesktop()
    {
        lumivane::SystemServices::setHeadless(true);
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    std::filesystem::path recorded() const { return folder_ / "recorded.txt"; }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    void remember(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    void set(const std::string& name, const std::filesystem::path& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

    testing_support::TemporaryFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}

TEST(SystemServices, OnADesktopURLsAndTheAlbumOpenWithTheDefaultApplication)
{
    PrivateDesktop desktop(true);
    SystemServices services;
    services.setMediaBasePath(desktop.path() / "media roll");
    kit::LogCapture log;
    ASSERT_TRUE(services.openURL("https://example.org/a b?x=1&y=$(id)"));
    ASSERT_TRUE(services.launchApplicationWithIdentifier(SystemServices::photoAlbumIdentifier, false));
    // Each handler runs on its own, in any order; a folder reaches it as its path.
    const std::string url = "https://example.org/a b?x=1&y=$(id)\n";
    const std::string folder = (desktop.path() / "media roll/DCIM").string() + "\n";
    ASSERT_TRUE(testing_support::waitForFileContaining(desktop.recorded(), url, std::chrono::seconds(30)));
    ASSERT_TRUE(testing_support::waitForFileContaining(desktop.recorded(), folder, std::chrono::seconds(30)));
    EXPECT_EQ(testing_support::readWholeFile(desktop.recorded()).size(), url.size() + folder.size())
        << "as one argument each, once";
    EXPECT_TRUE(log.contains("opened https://example.org/"));
}

TEST(SystemServices, WhenNothingCanOpenAURLTheLogSaysSo)
{
    PrivateDesktop desktop(false);
    SystemServices services;
    kit::LogCapture log;
    EXPECT_FALSE(services.openURL("mailto:help@example.org"));
    EXPECT_TRUE(log.contains("nothing on this system opens mailto:help@example.org"))
        << ::testing::PrintToString(log.lines());
}
