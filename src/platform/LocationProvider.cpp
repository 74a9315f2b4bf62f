#include "platform/LocationProvider.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace lumivane {

namespace {

// Posts the fix to the main loop at every start. A stop (or the provider's end) before the
// loop's next turn withdraws it: the posted work holds the start's ticket only weakly.
class FixedLocationProvider final : public LocationProvider {
public:
    explicit FixedLocationProvider(Location location)
        : location_(location)
    {
    }

    std::string_view name() const override { return "a fixed position"; }

    void start(LocationManager& manager) override
    {
        ticket_ = std::make_shared<int>(0);
        std::weak_ptr<int> ticket = ticket_;
        std::weak_ptr<kit::Object> weakManager = manager.weak_from_this();
        LocationManager* target = &manager;
        Location location = location_;
        kit::RunLoop::main().post([ticket, weakManager, target, location] {
            // The ticket lives in the provider, which lives in the manager: while it is
            // alive, so is the manager.
            if (ticket.expired())
                return;
            auto keepAlive = weakManager.lock();
            target->deliverFix(location.latitude, location.longitude, location.horizontalAccuracy);
        });
    }

    void stop(LocationManager&) override { ticket_.reset(); }

private:
    Location location_;
    std::shared_ptr<int> ticket_; // the current start's; reset by stop()
};

class SilentLocationProvider final : public LocationProvider {
public:
    explicit SilentLocationProvider(std::string name)
        : name_(std::move(name))
    {
    }
    std::string_view name() const override { return name_; }
    void start(LocationManager&) override { }
    void stop(LocationManager&) override { }

private:
    std::string name_;
};

}

std::unique_ptr<LocationProvider> makeFixedLocationProvider(Location location)
{
    return std::make_unique<FixedLocationProvider>(location);
}

std::unique_ptr<LocationProvider> makeSilentLocationProvider(std::string_view name)
{
    return std::make_unique<SilentLocationProvider>(std::string(name));
}

bool hasDesktopSessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat info { };
    std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::unique_ptr<LocationProvider> makeLocationProvider(const LocationConfiguration& configuration)
{
    if (!configuration.enabled)
        return makeSilentLocationProvider("nowhere (location services are off)");
    if (configuration.fixedLocation)
        return makeFixedLocationProvider(*configuration.fixedLocation);
    if (configuration.scripted)
        return makeSilentLocationProvider("the script");
    if (!hasDesktopSessionBus()) {
        kit::log("location: no desktop session bus; no position fixes will arrive");
        return makeSilentLocationProvider("nowhere (no location service)");
    }
    if (auto provider = makeGeoClueLocationProvider())
        return provider;
    return makeSilentLocationProvider("nowhere (no location service)");
}

}
