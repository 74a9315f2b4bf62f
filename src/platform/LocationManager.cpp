#include "platform/LocationManager.h"

#include "kit/foundation/Log.h"
#include "platform/LocationProvider.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <vector>

namespace lumivane {

namespace {

std::mutex sharedMutex;
std::shared_ptr<LocationManager> sharedManager; // guarded by sharedMutex
LocationConfiguration sharedConfiguration; // guarded by sharedMutex

bool parseNumber(std::string_view text, double& value)
{
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}

void configureLocation(const LocationConfiguration& configuration)
{
    std::lock_guard lock(sharedMutex);
    if (sharedManager) {
        kit::log("location: configured after the location manager was made; the configuration is unchanged");
        return;
    }
    sharedConfiguration = configuration;
}

kit::Result<Location> parseLocationSpec(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    auto malformed = [&] {
        return kit::makeError(
            "--location: expected LAT,LON[,ACC] in degrees and metres, not '" + std::string(text) + "'");
    };
    if (parts.size() < 2 || parts.size() > 3)
        return malformed();
    Location location { .latitude = 0, .longitude = 0, .horizontalAccuracy = 10 };
    if (!parseNumber(parts[0], location.latitude) || !parseNumber(parts[1], location.longitude))
        return malformed();
    if (parts.size() == 3 && !parseNumber(parts[2], location.horizontalAccuracy))
        return malformed();
    if (std::fabs(location.latitude) > 90)
        return kit::makeError("--location: the latitude must be between -90 and 90 degrees");
    if (std::fabs(location.longitude) > 180)
        return kit::makeError("--location: the longitude must be between -180 and 180 degrees");
    // A negative accuracy marks an invalid fix, which would never give a position.
    if (location.horizontalAccuracy < 0)
        return kit::makeError("--location: the accuracy must be 0 metres or more");
    return location;
}

std::shared_ptr<LocationManager> LocationManager::create(
    std::unique_ptr<LocationProvider> provider, bool servicesEnabled)
{
    return std::shared_ptr<LocationManager>(new LocationManager(std::move(provider), servicesEnabled));
}

LocationManager::LocationManager(std::unique_ptr<LocationProvider> provider, bool servicesEnabled)
    : provider_(provider ? std::move(provider) : makeSilentLocationProvider("none"))
    , servicesEnabled_(servicesEnabled)
{
}

LocationManager::~LocationManager()
{
    if (updating_)
        provider_->stop(*this);
}

std::shared_ptr<LocationManager> LocationManager::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedManager)
        sharedManager = create(makeLocationProvider(sharedConfiguration), sharedConfiguration.enabled);
    return sharedManager;
}

void LocationManager::resetShared()
{
    std::shared_ptr<LocationManager> manager;
    {
        std::lock_guard lock(sharedMutex);
        manager = std::exchange(sharedManager, nullptr);
        sharedConfiguration = {};
    }
    if (manager)
        manager->stopUpdatingLocation();
}

void LocationManager::startUpdatingLocation()
{
    if (updating_)
        return;
    updating_ = true;
    kit::logf("location: updating from %.*s", int(providerName().size()), providerName().data());
    provider_->start(*this);
}

void LocationManager::stopUpdatingLocation()
{
    if (!updating_)
        return;
    updating_ = false;
    provider_->stop(*this);
}

void LocationManager::deliverFix(double latitude, double longitude, double horizontalAccuracy)
{
    if (!servicesEnabled_) {
        kit::log("location: a fix arrived while location services are off; dropped");
        return;
    }
    if (!updating_) {
        kit::log("location: a fix arrived while not updating; dropped");
        return;
    }
    // Keep this manager alive through the delegate's call, which may drop the last owner.
    auto self = weak_from_this().lock();
    Location newLocation { latitude, longitude, horizontalAccuracy };
    std::optional<Location> old = std::exchange(lastLocation_, newLocation);
    if (delegate_)
        delegate_->locationManagerDidUpdateToLocation(*this, newLocation, old ? &*old : nullptr);
}

void LocationManager::deliverFailure(const std::string& error)
{
    if (!servicesEnabled_ || !updating_) {
        kit::logf("location: a failure (%s) arrived while not updating; dropped", error.c_str());
        return;
    }
    auto self = weak_from_this().lock();
    if (delegate_)
        delegate_->locationManagerDidFailWithError(*this, error);
}

std::string_view LocationManager::providerName() const
{
    return provider_->name();
}

}
