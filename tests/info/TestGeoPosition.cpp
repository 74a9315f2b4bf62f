#include "info/GeoPosition.h"

#include "kit/foundation/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace lumivane;

namespace {

struct RecordingDelegate : GeoPositionDelegate {
    int labelUpdates { 0 };
    std::vector<std::string> locationUpdates;
    void updateAboutViewLabels() override { ++labelUpdates; }
    void newError(kit::Object*) override { }
    void newLocationUpdate(const std::string& text) override { locationUpdates.push_back(text); }
};

// A fresh location service on a manual-clock main loop. Fixes come from the test through
// the shared manager, as the script's location lines bring them.
struct GeoPositionTest : ::testing::Test {
    std::shared_ptr<kit::ManualClock> clock = std::make_shared<kit::ManualClock>();
    std::shared_ptr<kit::RunLoop> loop = kit::RunLoop::makeMain(clock);
    RecordingDelegate delegate;

    std::shared_ptr<GeoPosition> start(
        LocationConfiguration configuration = { .enabled = true, .fixedLocation = std::nullopt, .scripted = true })
    {
        configureLocation(configuration);
        initializeGeoPositioning(&delegate);
        return GeoPosition::sharedInstance();
    }
};

}

TEST_F(GeoPositionTest, BeforeAnyFixThereAreNoValuesAndNoGpsEntry)
{
    auto geo = start();
    EXPECT_TRUE(geo->locationManager()->isUpdating());
    EXPECT_FALSE(geo->getValuesState());
    EXPECT_EQ(geo->getCurrLatitude(), 0.0f);
    EXPECT_EQ(geo->getCurrLongitude(), 0.0f);
    EXPECT_EQ(geo->getLatRef(), "");
    EXPECT_EQ(geo->getLongRef(), "");
    EXPECT_FALSE(geo->gpsSnapshot());
}

TEST_F(GeoPositionTest, FirstGoodFixIsKeptAsFloatsWithReferencesAndStopsUpdates)
{
    auto geo = start();
    auto manager = geo->locationManager();
    manager->deliverFix(-33.9, 151.2, 65);

    EXPECT_TRUE(geo->getValuesState());
    EXPECT_EQ(geo->getCurrLatitude(), -33.9f);
    EXPECT_EQ(geo->getCurrLongitude(), 151.2f);
    EXPECT_EQ(geo->getLatRef(), "S");
    EXPECT_EQ(geo->getLongRef(), "E");
    EXPECT_FALSE(manager->isUpdating());
    EXPECT_EQ(delegate.labelUpdates, 1);

    // The metadata carries the float values, unsigned, with their letters.
    auto gps = geo->gpsSnapshot();
    ASSERT_TRUE(gps);
    EXPECT_EQ(gps->latitude, double(33.9f));
    EXPECT_EQ(gps->longitude, double(151.2f));
    EXPECT_NEAR(gps->longitude, 151.2, 4e-6);
    EXPECT_EQ(gps->latitudeRef, "S");
    EXPECT_EQ(gps->longitudeRef, "E");

    // Updates are stopped: the next fix waits for a refresh.
    manager->deliverFix(10, 20, 5);
    EXPECT_EQ(geo->getCurrLatitude(), -33.9f);
    manager->startUpdatingLocation();
    manager->deliverFix(10, -20, 5);
    EXPECT_EQ(geo->getCurrLatitude(), 10.0f);
    EXPECT_EQ(geo->getLongRef(), "W");
    EXPECT_EQ(delegate.labelUpdates, 2);
}

TEST_F(GeoPositionTest, ReferenceLettersFollowTheSigns)
{
    struct Case {
        double latitude, longitude;
        const char* latRef;
        const char* longRef;
    };
    const Case cases[] = {
        { 0, 0, "N", "E" },
        { -0.0, -0.0, "N", "E" },
        { 0.001, -0.001, "N", "W" },
        { -90, -180, "S", "W" },
        { 90, 180, "N", "E" },
    };
    auto geo = start();
    auto manager = geo->locationManager();
    for (const auto& c : cases) {
        geo->locationManagerDidUpdateToLocation(*manager, { c.latitude, c.longitude, 10 }, nullptr);
        EXPECT_EQ(geo->getLatRef(), c.latRef) << c.latitude;
        EXPECT_EQ(geo->getLongRef(), c.longRef) << c.longitude;
        auto gps = geo->gpsSnapshot();
        ASSERT_TRUE(gps);
        EXPECT_GE(gps->latitude, 0);
        EXPECT_GE(gps->longitude, 0);
    }
}

TEST_F(GeoPositionTest, InvalidFixIsLoggedAndIgnoredWhileUpdatesGoOn)
{
    kit::LogCapture log;
    auto geo = start();
    auto manager = geo->locationManager();

    manager->deliverFix(-33.9, 151.2, -1);
    EXPECT_TRUE(log.contains("Inside locationmanager fail case"));
    EXPECT_FALSE(geo->getValuesState());
    EXPECT_FALSE(geo->gpsSnapshot());
    EXPECT_TRUE(manager->isUpdating());
    EXPECT_EQ(delegate.labelUpdates, 0);

    // Any accuracy that is not negative is good enough, even 0.
    manager->deliverFix(1, 2, 0);
    EXPECT_TRUE(geo->getValuesState());
    EXPECT_FALSE(manager->isUpdating());
}

TEST_F(GeoPositionTest, FailureBeforeAFixStopsUpdatesAndSendsAnEmptyUpdate)
{
    auto geo = start();
    auto manager = geo->locationManager();
    manager->deliverFailure("no signal");

    EXPECT_FALSE(manager->isUpdating());
    EXPECT_FALSE(geo->getValuesState());
    EXPECT_EQ(delegate.locationUpdates, std::vector<std::string> { "" });

    // A refresh starts the updates again.
    manager->startUpdatingLocation();
    manager->deliverFix(5, 6, 7);
    EXPECT_TRUE(geo->getValuesState());
}

TEST_F(GeoPositionTest, FailureAfterAFixKeepsTheValuesAndTheUpdates)
{
    auto geo = start();
    auto manager = geo->locationManager();
    manager->deliverFix(-33.9, 151.2, 65);
    manager->startUpdatingLocation(); // the info page's refresh
    manager->deliverFailure("no signal");

    EXPECT_TRUE(manager->isUpdating());
    EXPECT_TRUE(geo->getValuesState());
    EXPECT_EQ(geo->getCurrLatitude(), -33.9f);
    EXPECT_EQ(geo->getLatRef(), "S");
    EXPECT_TRUE(geo->gpsSnapshot());
    EXPECT_EQ(delegate.locationUpdates, std::vector<std::string> { "" });
}

TEST_F(GeoPositionTest, ServicesOffLogGpsStatusAndNeverGiveAGpsEntry)
{
    kit::LogCapture log;
    auto geo = start({ .enabled = false, .fixedLocation = std::nullopt, .scripted = false });
    auto manager = geo->locationManager();
    EXPECT_TRUE(log.contains("GPSStatus is 0"));
    EXPECT_FALSE(manager->isUpdating());
    EXPECT_EQ(geo->delegate(), &delegate);

    // Even a fix that reached the service leaves the metadata without a position.
    geo->locationManagerDidUpdateToLocation(*manager, { -33.9, 151.2, 10 }, nullptr);
    EXPECT_TRUE(geo->getValuesState());
    EXPECT_FALSE(geo->gpsSnapshot());
}

TEST_F(GeoPositionTest, FixedPositionArrivesAtLaunchOnTheNextTurn)
{
    auto geo = start({ .enabled = true, .fixedLocation = Location { 48.1374, -11.5755, 10 }, .scripted = false });
    EXPECT_FALSE(geo->getValuesState());
    loop->runDue();
    EXPECT_TRUE(geo->getValuesState());
    EXPECT_EQ(geo->getLatRef(), "N");
    EXPECT_EQ(geo->getLongRef(), "W");
    EXPECT_EQ(delegate.labelUpdates, 1);
    EXPECT_FALSE(geo->locationManager()->isUpdating());
}

TEST_F(GeoPositionTest, ThreadsAskingAtOnceShareOneInstance)
{
    constexpr int threadCount = 8;
    std::latch go(threadCount);
    std::vector<GeoPosition*> seen(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            seen[i] = GeoPosition::sharedInstance().get();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (auto* instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_EQ(GeoPosition::sharedInstance().get(), seen[0]);
}

TEST_F(GeoPositionTest, ReaderOnAnotherThreadNeverSeesTwoFixesMixed)
{
    auto geo = start();
    auto manager = geo->locationManager();
    const Location fixes[] = { { -33.9, 151.2, 10 }, { 48.1, -11.5, 10 } };
    const kit::GpsProperties expected[] = { { 33.9f, 151.2f, "S", "E" }, { 48.1f, 11.5f, "N", "W" } };
    geo->locationManagerDidUpdateToLocation(*manager, fixes[0], nullptr);

    std::latch readerStarted(1);
    std::atomic<bool> writerDone { false };
    std::atomic<int> mixed { 0 };
    std::atomic<long> reads { 0 };
    std::thread reader([&] {
        readerStarted.count_down();
        do {
            auto gps = geo->gpsSnapshot();
            bool consistent = gps
                && std::any_of(std::begin(expected), std::end(expected), [&](const kit::GpsProperties& e) {
                       return gps->latitude == e.latitude && gps->longitude == e.longitude
                           && gps->latitudeRef == e.latitudeRef && gps->longitudeRef == e.longitudeRef;
                   });
            if (!consistent)
                ++mixed;
            ++reads;
        } while (!writerDone.load());
    });
    readerStarted.wait();
    for (int i = 0; i < 100000; ++i)
        geo->locationManagerDidUpdateToLocation(*manager, fixes[i % 2], nullptr);
    writerDone = true;
    reader.join();

    EXPECT_EQ(mixed.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 0);
}
