#pragma once

#include "platform/LocationManager.h"

#include <memory>
#include <string_view>

namespace lumivane {

// Where a location manager's fixes come from. The manager starts and stops it; the
// provider hands every fix or failure to the manager on the main thread
// (LocationManager::deliverFix / deliverFailure), never from inside start(). Owned by its
// manager, which it must not outlive; start and stop are called on the main thread.
class LocationProvider {
public:
    virtual ~LocationProvider() = default;
    virtual std::string_view name() const = 0;
    virtual void start(LocationManager&) = 0;
    virtual void stop(LocationManager&) = 0;
};

// Delivers `location` on the main run loop's next turn after every start.
std::unique_ptr<LocationProvider> makeFixedLocationProvider(Location);

// Never delivers anything: location services off, no location service on this system, or
// a script that delivers the fixes itself.
std::unique_ptr<LocationProvider> makeSilentLocationProvider(std::string_view name);

// The desktop's location service, GeoClue2, over the system bus. Null, with the log line
// "location: GeoClue2 not available", when this build has no GeoClue2 support.
std::unique_ptr<LocationProvider> makeGeoClueLocationProvider();

// The provider for a configuration: silent when services are off; the fixed position when
// one is given; silent for a script; else GeoClue2 when a desktop session bus exists.
std::unique_ptr<LocationProvider> makeLocationProvider(const LocationConfiguration&);

// Whether a D-Bus session bus is there (DBUS_SESSION_BUS_ADDRESS, or $XDG_RUNTIME_DIR/bus):
// the sign of a desktop session whose location service may be asked.
bool hasDesktopSessionBus();

}
