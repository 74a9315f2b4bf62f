#pragma once

#include "kit/foundation/Object.h"
#include "kit/foundation/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

class LocationManager;
class LocationProvider;

// One position fix, in degrees and metres. A negative horizontal accuracy marks an invalid
// fix (the position is not to be used).
struct Location {
    double latitude { 0 };
    double longitude { 0 };
    double horizontalAccuracy { 0 };
    friend bool operator==(const Location&, const Location&) = default;
};

// Hears a location manager's fixes and failures, on the main thread.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    // `old` is the fix delivered before this one by the same manager, null for the first.
    virtual void locationManagerDidUpdateToLocation(LocationManager&, const Location& newLocation, const Location* old)
        = 0;
    virtual void locationManagerDidFailWithError(LocationManager&, const std::string& error) = 0;
};

// How the process finds its position, chosen once at start-up from the command line.
struct LocationConfiguration {
    // False for --no-location: location services are off.
    bool enabled { true };
    // --location: a fixed position, delivered each time updates start.
    std::optional<Location> fixedLocation;
    // A script drives the program: fixes come only from the script (and --location), never
    // from the desktop's location service.
    bool scripted { false };
};

// Sets the configuration the shared manager is made with. Call before
// LocationManager::shared() is first asked; afterwards it changes nothing and says so in
// the log. Without a call, the default configuration applies: services on, the desktop's
// location service (GeoClue2) when a session bus exists, else no fixes at all.
void configureLocation(const LocationConfiguration&);

// Parses --location's "LAT,LON[,ACC]": latitude -90…90, longitude -180…180, accuracy in
// metres (0 or more, default 10). Numbers are written with a decimal point whatever the
// locale; spaces are not allowed. The error is one line for standard error.
kit::Result<Location> parseLocationSpec(std::string_view);

// The platform's location manager. While updating, its provider's fixes and failures go to
// the delegate (not retained); while not updating nothing is delivered. Lives on the main
// thread, except locationServicesEnabled(), which may be asked from any thread.
//
// The process has one shared manager (shared()), made on first use from the configuration;
// the script's location lines reach it through deliverFix() and deliverFailure(). Tests
// make their own with create().
class LocationManager final : public kit::Object {
public:
    static std::shared_ptr<LocationManager> create(std::unique_ptr<LocationProvider>, bool servicesEnabled = true);
    ~LocationManager() override;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    static std::shared_ptr<LocationManager> shared();
    // Stops the shared manager's updates and forgets it. The shell calls it before the main
    // run loop goes away, so that no provider thread posts to a dead loop; tests call it to
    // start afresh (the configuration returns to the default).
    static void resetShared();

    std::string_view className() const override { return "LocationManager"; }

    // False when location services are off (--no-location). Fixed for the manager's life;
    // safe from any thread.
    bool locationServicesEnabled() const { return servicesEnabled_; }

    // Starting while updating, or stopping while not, changes nothing. Updates may be
    // started with location services off; then nothing ever arrives.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return updating_; }

    LocationManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }

    // A fix or a failure from the provider or the script, on the main thread. Delivered to
    // the delegate only while updating with services on; otherwise dropped with a log line,
    // as a stopped manager reports nothing.
    void deliverFix(double latitude, double longitude, double horizontalAccuracy);
    void deliverFailure(const std::string& error = "the position is unknown");

    std::string_view providerName() const;

private:
    LocationManager(std::unique_ptr<LocationProvider>, bool servicesEnabled);

    std::unique_ptr<LocationProvider> provider_;
    const bool servicesEnabled_;
    bool updating_ { false };
    LocationManagerDelegate* delegate_ { nullptr };
    std::optional<Location> lastLocation_; // the last fix handed to the delegate
};

}
