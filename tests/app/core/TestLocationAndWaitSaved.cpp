// The location service and the save queue's idle wait as the program connects them: the
// delegate hears the service in process, on the manual clock; the built programs put the
// position into the pictures they save and wait for them under a script.

#include "app/core/AppTestSupport.h"

#include "info/GeoPosition.h"
#include "info/InfoPageLabels.h"
#include "kit/foundation/Log.h"
#include "kit/presenters/ProgramProcess.h"
#include "kit/ui/View.h"
#include "platform/LocationManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The info page as the delegate reaches it: counts the label updates it is sent.
class InfoPageProbe final : public kit::View, public lumivane::InfoPageLabels {
public:
    void updateGPSLabels() override { ++updates; }
    int updates { 0 };
};

class DelegateLocation : public app_test::AppFixture {
protected:
    static size_t emptyLines(const kit::LogCapture& capture)
    {
        auto lines = capture.lines();
        return size_t(std::count(lines.begin(), lines.end(), std::string()));
    }
};

}

TEST_F(DelegateLocation, TheLaunchFixReachesTheInfoPageAndALaterFailureOnlyTheLog)
{
    lumivane::configureLocation(
        { .enabled = true, .fixedLocation = lumivane::Location { -33.9, 151.2, 0 }, .scripted = true });
    kit::LogCapture capture;
    load();
    auto page = std::make_shared<InfoPageProbe>();
    ASSERT_TRUE(delegate->setOutlet("aboutView", page));
    kit::Application::sharedApplication().finishLaunching();
    loop->advance(kit::Seconds(0.01));

    auto position = lumivane::GeoPosition::sharedInstance();
    EXPECT_EQ(position->delegate(), delegate.get());
    ASSERT_TRUE(position->getValuesState()) << "an accuracy of 0 m is a good fix";
    EXPECT_EQ(position->getLatRef(), "S");
    EXPECT_EQ(page->updates, 1);
    EXPECT_TRUE(capture.contains("Updating gps coords on the aboutView"));

    // A refresh that fails: the old position stays, the notice is one (empty) log line.
    size_t before = emptyLines(capture);
    auto manager = lumivane::LocationManager::shared();
    manager->startUpdatingLocation();
    manager->deliverFailure();
    EXPECT_EQ(emptyLines(capture), before + 1);
    EXPECT_TRUE(position->getValuesState());
    EXPECT_EQ(page->updates, 1);
    kit::StringObject error("the position is unknown");
    delegate->newError(&error);
    EXPECT_TRUE(capture.contains("the position is unknown"));
}

TEST_F(DelegateLocation, WithServicesOffNothingStartsAndAGoneDelegateIsNoLongerTold)
{
    lumivane::configureLocation({ .enabled = false, .fixedLocation = std::nullopt, .scripted = true });
    kit::LogCapture capture;
    launch();
    EXPECT_TRUE(capture.contains("GPSStatus is 0"));
    EXPECT_FALSE(lumivane::LocationManager::shared()->isUpdating());

    auto position = lumivane::GeoPosition::sharedInstance();
    ASSERT_EQ(position->delegate(), delegate.get());
    terminate();
    kit::Application::resetSharedApplication();
    contents.reset();
    owner.reset();
    delegate.reset();
    EXPECT_EQ(position->delegate(), nullptr);
}

// Whole-program runs ------------------------------------------------------------------

namespace {

using testing_support::ChildProcess;
using testing_support::TemporaryFolder;

constexpr auto processTimeout = 60s;
// Within a float degree of the position asked for, and the rational's rounding.
constexpr double degreeTolerance = 1e-5;

struct ProgramRun {
    int status { -1 };
    std::string err, log;
};

std::vector<std::string> commonArguments(const TemporaryFolder& folder)
{
    return { "--headless", "--camera", "synthetic", "--settings", (folder / "settings").string(), "--media",
        (folder / "media").string(), "--log", (folder / "log.txt").string() };
}

ChildProcess::Options childOptions(const TemporaryFolder& folder, std::vector<std::string> arguments)
{
    auto all = commonArguments(folder);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return { all,
        { { "XDG_STATE_HOME", (folder / "state").string() }, { "XDG_CONFIG_HOME", (folder / "config").string() },
            { "HOME", folder.path().string() } },
        { "DISPLAY", "WAYLAND_DISPLAY", "LUMIVANE_DEMO_OUTPUT", "DBUS_SESSION_BUS_ADDRESS" }, folder.path(),
        folder.path() };
}

ProgramRun runScript(const TemporaryFolder& folder, const char* program, const std::string& script,
    std::vector<std::string> arguments = {})
{
    testing_support::writeWholeFile(folder / "script.lvs", script);
    arguments.push_back("--script");
    arguments.push_back((folder / "script.lvs").string());
    ChildProcess child(testing_support::programPath(program), childOptions(folder, std::move(arguments)));
    EXPECT_TRUE(child.started());
    auto status = child.wait(processTimeout);
    EXPECT_TRUE(status) << "the program did not end";
    return { status.value_or(-1), child.standardError(), testing_support::readWholeFile(folder / "log.txt") };
}

std::filesystem::path shotPath(const TemporaryFolder& folder, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", number);
    return folder / "media" / "DCIM" / "100APPLE" / name;
}

std::optional<std::filesystem::path> exiftool()
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        auto candidate = std::filesystem::path(folder) / "exiftool";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

struct GpsPosition {
    double latitude { 0 }, longitude { 0 };
    std::string latitudeRef, longitudeRef;
};

// The picture's EXIF GPS entries as an independent reader sees them: nullopt when it has
// none. Fails the test when the file cannot be read.
std::optional<GpsPosition> gpsOf(const TemporaryFolder& folder, const std::filesystem::path& image)
{
    auto output = folder / "exiftool";
    std::filesystem::create_directories(output);
    ChildProcess child(*exiftool(),
        { { "-n", "-j", "-EXIF:GPSLatitude", "-EXIF:GPSLatitudeRef", "-EXIF:GPSLongitude", "-EXIF:GPSLongitudeRef",
              image.string() },
            {}, {}, {}, output });
    auto status = child.wait(processTimeout);
    EXPECT_EQ(status, 0) << child.standardError();
    json entries = json::parse(child.standardOutput(), nullptr, false);
    if (!entries.is_array() || entries.size() != 1) {
        ADD_FAILURE() << "exiftool: " << child.standardOutput() << child.standardError();
        return std::nullopt;
    }
    const json& tags = entries[0];
    if (!tags.contains("GPSLatitude") && !tags.contains("GPSLongitude"))
        return std::nullopt;
    return GpsPosition { tags.value("GPSLatitude", -1.0), tags.value("GPSLongitude", -1.0),
        tags.value("GPSLatitudeRef", ""), tags.value("GPSLongitudeRef", "") };
}

void expectPosition(const std::optional<GpsPosition>& gps, double latitude, const char* latitudeRef, double longitude,
    const char* longitudeRef)
{
    ASSERT_TRUE(gps) << "the shot carries no position";
    EXPECT_NEAR(gps->latitude, latitude, degreeTolerance);
    EXPECT_EQ(gps->latitudeRef, latitudeRef);
    EXPECT_NEAR(gps->longitude, longitude, degreeTolerance);
    EXPECT_EQ(gps->longitudeRef, longitudeRef);
}

// The shutter surface covers the camera page under the navigation bar; a shot is in the
// save queue once the tap's picture has come in, well within 0.5 s.
constexpr const char* shoot = "tap 160 150\nwait 0.5\nwait-saved\n";

class LocationProgram : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!exiftool())
            GTEST_SKIP() << "exiftool is not installed";
    }
};

}

TEST_P(LocationProgram, AFixedPositionIsInEveryShotWithItsReferenceLetters)
{
    struct Case {
        const char* spec;
        double latitude;
        const char* latitudeRef;
        double longitude;
        const char* longitudeRef;
    };
    for (const Case& c : { Case { "-33.9,151.2", 33.9, "S", 151.2, "E" }, Case { "40.7,-74.0,5", 40.7, "N", 74.0, "W" },
             Case { "0,0,0", 0, "N", 0, "E" } }) {
        SCOPED_TRACE(c.spec);
        TemporaryFolder folder;
        ProgramRun run = runScript(
            folder, GetParam(), std::string("wait 1.5\n") + shoot + shoot + "quit\n", { "--location", c.spec });
        ASSERT_EQ(run.status, 0) << run.err;
        for (int number : { 1, 2 }) {
            SCOPED_TRACE(number);
            ASSERT_TRUE(std::filesystem::exists(shotPath(folder, number))) << run.log;
            expectPosition(
                gpsOf(folder, shotPath(folder, number)), c.latitude, c.latitudeRef, c.longitude, c.longitudeRef);
        }
    }
}

TEST_P(LocationProgram, AScriptFixPositionsTheShotsTakenAfterIt)
{
    TemporaryFolder folder;
    ProgramRun run = runScript(folder, GetParam(),
        std::string("wait 1.5\n") + shoot + "location 48.85 2.35 5\n" + shoot + "location -1 -2 5\n" + shoot
            + "quit\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(gpsOf(folder, shotPath(folder, 1))) << "a position before any fix";
    expectPosition(gpsOf(folder, shotPath(folder, 2)), 48.85, "N", 2.35, "E");
    // The first fix stops the updates: a later one is not taken without a refresh.
    expectPosition(gpsOf(folder, shotPath(folder, 3)), 48.85, "N", 2.35, "E");
}

// A negative accuracy marks an invalid fix: it gives no position and the updates go on, so
// the next good fix positions the later shots.
TEST_P(LocationProgram, AnInvalidScriptFixIsSkippedAndTheNextGoodOneCounts)
{
    TemporaryFolder folder;
    ProgramRun run = runScript(folder, GetParam(),
        std::string("wait 1.5\nlocation 10 20 -1\n") + shoot + "location 48.85 2.35 5\n" + shoot + "quit\n");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(std::filesystem::exists(shotPath(folder, 2))) << run.log;
    EXPECT_FALSE(gpsOf(folder, shotPath(folder, 1))) << "an invalid fix gives no position";
    expectPosition(gpsOf(folder, shotPath(folder, 2)), 48.85, "N", 2.35, "E");
}

TEST_P(LocationProgram, NoPositionWithoutServicesAFixOrAfterAnEarlyFailure)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* beforeShot;
    };
    const Case cases[] = {
        { "services off", { "--no-location" }, "location 48.85 2.35 5\n" },
        { "no fix", {}, "" },
        { "a failure before the first fix stops the updates", {}, "location-fail\nlocation 48.85 2.35 5\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        ProgramRun run = runScript(
            folder, GetParam(), std::string("wait 1.5\n") + c.beforeShot + shoot + "quit\n", c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(std::filesystem::exists(shotPath(folder, 1))) << run.log;
        EXPECT_FALSE(gpsOf(folder, shotPath(folder, 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, LocationProgram, ::testing::Values("lumivane", "lumivane2"),
    [](const auto& info) { return std::string(info.param); });

TEST(WaitSavedProgram, ReturnsWithTheShotWholeOnDiskWhileTheProgramStillRuns)
{
    TemporaryFolder folder;
    auto dump = folder / "after.json";
    testing_support::writeWholeFile(
        folder / "script.lvs", std::string("wait 1.5\n") + shoot + "dump " + dump.string() + "\nwait 600\n");
    ChildProcess child(testing_support::programPath("lumivane"),
        childOptions(folder, { "--realtime", "--script", (folder / "script.lvs").string() }));
    ASSERT_TRUE(testing_support::waitForFileContaining(dump, "subviews", processTimeout)) << "no dump after wait-saved";

    // The program is in its 600 s wait: nothing more can be written for the shot.
    EXPECT_FALSE(child.wait(0ms)) << "the program ended early";
    std::string image = testing_support::readWholeFile(shotPath(folder, 1));
    ASSERT_GT(image.size(), 4u) << testing_support::readWholeFile(folder / "log.txt");
    EXPECT_EQ(image.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(image.substr(image.size() - 2), "\xFF\xD9") << "the image is not whole";
    EXPECT_TRUE(std::filesystem::exists(folder / "media" / "DCIM" / "100APPLE" / ".MISC" / "IMG_0001.THM"));
    std::string log = testing_support::readWholeFile(folder / "log.txt");
    EXPECT_LT(log.find("Done Processing"), log.find("script: dump")) << log;

    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(processTimeout), 0) << child.standardError();
}

TEST(LocationOptions, AnyNonNegativeAccuracyIsAcceptedAndABadPositionIsOneLine)
{
    struct Case {
        const char* spec;
        int status;
        const char* message;
    };
    for (const Case& c : { Case { "1,2,0", 0, "" }, Case { "91,0", 2, "lumivane: --location: the latitude must be" },
             Case { "1,2,-3", 2, "lumivane: --location: the accuracy must be" } }) {
        SCOPED_TRACE(c.spec);
        TemporaryFolder folder;
        ProgramRun run = runScript(folder, "lumivane", "quit\n", { "--location", c.spec });
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status ? 1 : 0) << run.err;
    }
}
