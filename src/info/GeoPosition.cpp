#include "info/GeoPosition.h"

#include "kit/foundation/Log.h"

#include <cmath>

namespace lumivane {

namespace {

std::mutex instanceMutex;
std::shared_ptr<GeoPosition> instance; // guarded by instanceMutex

}

std::shared_ptr<GeoPosition> GeoPosition::sharedInstance()
{
    std::lock_guard lock(instanceMutex);
    if (!instance)
        instance = std::shared_ptr<GeoPosition>(new GeoPosition());
    return instance;
}

void GeoPosition::resetSharedInstance()
{
    std::shared_ptr<GeoPosition> previous;
    std::lock_guard lock(instanceMutex);
    previous = std::exchange(instance, nullptr);
}

GeoPosition::GeoPosition()
{
    setLocationManager(LocationManager::shared());
}

GeoPosition::~GeoPosition()
{
    if (locationManager_ && locationManager_->delegate() == this)
        locationManager_->setDelegate(nullptr);
}

std::shared_ptr<LocationManager> GeoPosition::locationManager() const
{
    std::lock_guard lock(mutex_);
    return locationManager_;
}

void GeoPosition::setLocationManager(std::shared_ptr<LocationManager> manager)
{
    if (manager)
        manager->setDelegate(this);
    std::shared_ptr<LocationManager> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(locationManager_, std::move(manager));
    if (previous && previous != locationManager_ && previous->delegate() == this)
        previous->setDelegate(nullptr);
}

bool GeoPosition::getValuesState() const
{
    std::lock_guard lock(mutex_);
    return gotGoodValues;
}

float GeoPosition::getCurrLatitude() const
{
    std::lock_guard lock(mutex_);
    return currLatitude;
}

float GeoPosition::getCurrLongitude() const
{
    std::lock_guard lock(mutex_);
    return currLongitude;
}

std::string GeoPosition::getLatRef() const
{
    std::lock_guard lock(mutex_);
    return latRef;
}

std::string GeoPosition::getLongRef() const
{
    std::lock_guard lock(mutex_);
    return longRef;
}

std::optional<kit::GpsProperties> GeoPosition::gpsSnapshot() const
{
    std::lock_guard lock(mutex_);
    if (!locationManager_ || !locationManager_->locationServicesEnabled() || !gotGoodValues)
        return std::nullopt;
    return kit::GpsProperties {
        .latitude = std::fabs(double(currLatitude)),
        .longitude = std::fabs(double(currLongitude)),
        .latitudeRef = latRef,
        .longitudeRef = longRef,
    };
}

void GeoPosition::locationManagerDidUpdateToLocation(
    LocationManager& manager, const Location& newLocation, const Location*)
{
    // A negative accuracy marks an invalid fix; the updates go on.
    if (newLocation.horizontalAccuracy < 0) {
        kit::log("Inside locationmanager fail case");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        latRef = newLocation.latitude < 0 ? "S" : "N";
        longRef = newLocation.longitude < 0 ? "W" : "E";
        currLatitude = float(newLocation.latitude);
        currLongitude = float(newLocation.longitude);
        gotGoodValues = true;
    }
    manager.stopUpdatingLocation();
    if (delegate_)
        delegate_->updateAboutViewLabels();
}

void GeoPosition::locationManagerDidFailWithError(LocationManager& manager, const std::string&)
{
    if (!getValuesState())
        manager.stopUpdatingLocation();
    if (delegate_)
        delegate_->newLocationUpdate("");
}

void initializeGeoPositioning(GeoPositionDelegate* delegate)
{
    auto geoPosition = GeoPosition::sharedInstance();
    geoPosition->setDelegate(delegate);
    auto manager = geoPosition->locationManager();
    if (!manager || !manager->locationServicesEnabled()) {
        kit::log("GPSStatus is 0");
        return;
    }
    manager->startUpdatingLocation();
}

}
