#include "platform/LocationManager.h"

#include "kit/foundation/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "platform/LocationProvider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace lumivane;

namespace {

struct RecordingDelegate : LocationManagerDelegate {
    struct Update {
        Location location;
        std::optional<Location> old;
    };
    std::vector<Update> updates;
    std::vector<std::string> failures;

    void locationManagerDidUpdateToLocation(LocationManager&, const Location& newLocation, const Location* old) override
    {
        updates.push_back({ newLocation, old ? std::optional(*old) : std::nullopt });
    }
    void locationManagerDidFailWithError(LocationManager&, const std::string& error) override
    {
        failures.push_back(error);
    }
};

// Restores an environment variable at the end of a test.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* name)
        : name_(name)
    {
        if (const char* value = std::getenv(name))
            saved_ = value;
        ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

struct LocationManagerTest : ::testing::Test {
    std::shared_ptr<kit::ManualClock> clock = std::make_shared<kit::ManualClock>();
    std::shared_ptr<kit::RunLoop> loop = kit::RunLoop::makeMain(clock);
    RecordingDelegate delegate;

    std::shared_ptr<LocationManager> sharedWith(const LocationConfiguration& configuration)
    {
        configureLocation(configuration);
        auto manager = LocationManager::shared();
        manager->setDelegate(&delegate);
        return manager;
    }
};

constexpr Location sydney { -33.9, 151.2, 25 };

}

TEST_F(LocationManagerTest, FixedPositionArrivesOnTheNextTurnAfterEveryStart)
{
    auto manager = LocationManager::create(makeFixedLocationProvider(sydney));
    manager->setDelegate(&delegate);

    manager->startUpdatingLocation();
    EXPECT_TRUE(manager->isUpdating());
    EXPECT_TRUE(delegate.updates.empty()) << "nothing is delivered from inside startUpdatingLocation";
    loop->runDue();
    ASSERT_EQ(delegate.updates.size(), 1u);
    EXPECT_EQ(delegate.updates[0].location, sydney);
    EXPECT_FALSE(delegate.updates[0].old);

    // A refresh brings the position again, with the previous fix as the old one.
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    loop->runDue();
    ASSERT_EQ(delegate.updates.size(), 2u);
    EXPECT_EQ(delegate.updates[1].old, sydney);
}

TEST_F(LocationManagerTest, StoppingBeforeTheNextTurnWithdrawsTheFixedPosition)
{
    auto manager = LocationManager::create(makeFixedLocationProvider(sydney));
    manager->setDelegate(&delegate);

    manager->startUpdatingLocation();
    manager->stopUpdatingLocation();
    loop->runDue();
    EXPECT_TRUE(delegate.updates.empty());

    // Stopped and started again within one turn: one delivery, not two.
    manager->startUpdatingLocation();
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    loop->runDue();
    EXPECT_EQ(delegate.updates.size(), 1u);

    // A manager destroyed with its delivery pending is not reached.
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    manager.reset();
    loop->runDue();
    EXPECT_EQ(delegate.updates.size(), 1u);
}

TEST_F(LocationManagerTest, ScriptedFixesAndFailuresReachTheDelegateOnlyWhileUpdating)
{
    kit::LogCapture log;
    auto manager = sharedWith({ .enabled = true, .fixedLocation = std::nullopt, .scripted = true });
    EXPECT_TRUE(manager->locationServicesEnabled());

    manager->deliverFix(1, 2, 3);
    manager->deliverFailure();
    EXPECT_TRUE(delegate.updates.empty());
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_TRUE(log.contains("location: a fix arrived while not updating; dropped"));

    manager->startUpdatingLocation();
    loop->runDue();
    EXPECT_TRUE(delegate.updates.empty()) << "a scripted run has no position of its own";
    manager->deliverFix(1, 2, 3);
    manager->deliverFailure("no signal");
    ASSERT_EQ(delegate.updates.size(), 1u);
    EXPECT_EQ(delegate.updates[0].location, (Location { 1, 2, 3 }));
    EXPECT_EQ(delegate.failures, std::vector<std::string> { "no signal" });

    manager->stopUpdatingLocation();
    manager->deliverFix(4, 5, 6);
    EXPECT_EQ(delegate.updates.size(), 1u);
}

TEST_F(LocationManagerTest, ServicesOffDeliverNothingEvenWhenUpdatesAreStarted)
{
    auto manager = sharedWith({ .enabled = false, .fixedLocation = std::nullopt, .scripted = true });
    EXPECT_FALSE(manager->locationServicesEnabled());

    manager->startUpdatingLocation();
    EXPECT_TRUE(manager->isUpdating());
    manager->deliverFix(1, 2, 3);
    manager->deliverFailure();
    loop->runDue();
    EXPECT_TRUE(delegate.updates.empty());
    EXPECT_TRUE(delegate.failures.empty());
}

TEST_F(LocationManagerTest, WithoutASessionBusTheDefaultHasNoFixesAndNoFailures)
{
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS");
    ScopedEnvironment runtime("XDG_RUNTIME_DIR");
    ASSERT_FALSE(hasDesktopSessionBus());

    auto manager = sharedWith({});
    EXPECT_TRUE(manager->locationServicesEnabled());
    manager->startUpdatingLocation();
    loop->runDue();
    EXPECT_TRUE(manager->isUpdating());
    EXPECT_TRUE(delegate.updates.empty());
    EXPECT_TRUE(delegate.failures.empty());
}

TEST_F(LocationManagerTest, ConfiguringAfterTheSharedManagerExistsChangesNothing)
{
    kit::LogCapture log;
    auto manager = sharedWith({ .enabled = true, .fixedLocation = sydney, .scripted = false });
    configureLocation({ .enabled = false, .fixedLocation = std::nullopt, .scripted = true });
    EXPECT_TRUE(log.contains("configured after the location manager was made"));
    EXPECT_EQ(LocationManager::shared(), manager);
    EXPECT_TRUE(manager->locationServicesEnabled());

    manager->startUpdatingLocation();
    loop->runDue();
    ASSERT_EQ(delegate.updates.size(), 1u);
    EXPECT_EQ(delegate.updates[0].location, sydney);
}

TEST(LocationSpec, ParsesLatitudeLongitudeAndOptionalAccuracy)
{
    struct Case {
        const char* text;
        std::optional<Location> expected; // empty: an error
        const char* errorFragment { "" };
    };
    const Case cases[] = {
        { "-33.9,151.2", Location { -33.9, 151.2, 10 } },
        { "48.1374,11.5755,3.5", Location { 48.1374, 11.5755, 3.5 } },
        { "90,-180,0", Location { 90, -180, 0 } },
        { "-90,180", Location { -90, 180, 10 } },
        { "0,0", Location { 0, 0, 10 } },
        { "90.0001,0", std::nullopt, "latitude must be between -90 and 90" },
        { "0,-180.5", std::nullopt, "longitude must be between -180 and 180" },
        { "0,0,-1", std::nullopt, "accuracy must be 0 metres or more" },
        { "", std::nullopt, "expected LAT,LON[,ACC]" },
        { "12", std::nullopt, "expected LAT,LON[,ACC]" },
        { "1,2,3,4", std::nullopt, "expected LAT,LON[,ACC]" },
        { "1,,3", std::nullopt, "expected LAT,LON[,ACC]" },
        { "1,2,", std::nullopt, "expected LAT,LON[,ACC]" },
        { "1.5.2,3", std::nullopt, "expected LAT,LON[,ACC]" },
        { "north,east", std::nullopt, "expected LAT,LON[,ACC]" },
        { " 1,2", std::nullopt, "expected LAT,LON[,ACC]" },
        { "+1,2", std::nullopt, "expected LAT,LON[,ACC]" },
        { "nan,0", std::nullopt, "expected LAT,LON[,ACC]" },
        { "0,inf", std::nullopt, "expected LAT,LON[,ACC]" },
        { "1,2,1e400", std::nullopt, "expected LAT,LON[,ACC]" },
    };
    for (const auto& c : cases) {
        auto result = parseLocationSpec(c.text);
        if (c.expected) {
            ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
            EXPECT_EQ(*result, *c.expected) << c.text;
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_NE(result.error().find(c.errorFragment), std::string::npos) << c.text << ": " << result.error();
        EXPECT_EQ(result.error().find('\n'), std::string::npos) << c.text;
    }
}
