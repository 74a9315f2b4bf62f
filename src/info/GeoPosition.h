#pragma once

#include "kit/foundation/Object.h"
#include "kit/imageio/ImageProperties.h"
#include "platform/LocationManager.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumivane {

// Hears the location service's notices, on the main thread.
class GeoPositionDelegate {
public:
    virtual ~GeoPositionDelegate() = default;
    // After every good fix.
    virtual void updateAboutViewLabels() = 0;
    // Never sent by the service.
    virtual void newError(kit::Object*) = 0;
    // After a failure of the location manager, with an empty string.
    virtual void newLocationUpdate(const std::string&) = 0;
};

// The handset's position for the rest of the program: one process-wide object that owns
// the location manager, waits for one usable fix, keeps it (degrees, and the EXIF
// reference letters) and then stops the updates. It lives until the process ends.
//
// Threads: made on first use, under a lock, from any thread; the location manager's
// callbacks and everything else run on the main thread, except the getters and
// gpsSnapshot(), which the processing thread uses. The writer and the readers share one
// mutex; gpsSnapshot() gives one fix's values together, which separate getter calls do not.
//
// Precision: coordinates are kept as float, as the image metadata carries them; a float
// degree is within about 4e-6° (under half a metre) of the double it came from.
class GeoPosition final : public kit::Object, public LocationManagerDelegate {
public:
    // The single instance; never null. Its location manager is the shared one.
    static std::shared_ptr<GeoPosition> sharedInstance();
    // Tests only: forgets the instance, so that the next sharedInstance() makes a new one.
    static void resetSharedInstance();

    ~GeoPosition() override;
    GeoPosition(const GeoPosition&) = delete;
    GeoPosition& operator=(const GeoPosition&) = delete;

    std::string_view className() const override { return "GeoPosition"; }

    // Retained. Setting one makes this object its delegate.
    std::shared_ptr<LocationManager> locationManager() const;
    void setLocationManager(std::shared_ptr<LocationManager>);

    // Not retained.
    GeoPositionDelegate* delegate() const { return delegate_; }
    void setDelegate(GeoPositionDelegate* delegate) { delegate_ = delegate; }

    bool getValuesState() const;
    float getCurrLatitude() const;
    float getCurrLongitude() const;
    std::string getLatRef() const;
    std::string getLongRef() const;

    // The fix for an image's metadata, read in one go: empty unless location services are
    // on and a good fix has arrived; otherwise the absolute values of the float
    // coordinates with their reference letters.
    std::optional<kit::GpsProperties> gpsSnapshot() const;

    void locationManagerDidUpdateToLocation(
        LocationManager&, const Location& newLocation, const Location* old) override;
    void locationManagerDidFailWithError(LocationManager&, const std::string& error) override;

private:
    GeoPosition();

    mutable std::mutex mutex_;
    std::shared_ptr<LocationManager> locationManager_; // guarded by mutex_
    GeoPositionDelegate* delegate_ { nullptr }; // main thread
    float currLatitude { 0 }; // guarded by mutex_
    float currLongitude { 0 }; // guarded by mutex_
    std::string latRef; // guarded by mutex_
    std::string longRef; // guarded by mutex_
    bool gotGoodValues { false }; // guarded by mutex_
};

// Starts the location service at launch: the shared instance gets `delegate`, and updates
// start when location services are on; otherwise "GPSStatus is 0" goes to the debug log.
void initializeGeoPositioning(GeoPositionDelegate* delegate);

}
