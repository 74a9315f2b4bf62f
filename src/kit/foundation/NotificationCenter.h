#pragma once

#include "kit/foundation/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

struct Notification {
    std::string name;
    Object* object = nullptr; // the sender, not retained
    std::shared_ptr<Object> userInfo; // optional payload
};

// Delivers named notifications to the observers registered for them, synchronously, in
// the order of registration. Observers are not retained: an observer removes itself
// (removeObserver) before it is destroyed. Adding or removing observers while a
// notification is being delivered is safe: a removed observer is not called any more, one
// added during the delivery gets the next notification. Main thread only.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null sender accepts any sender.
    void addObserver(Object* observer, std::string name, const Object* sender, Handler handler);
    void removeObserver(Object* observer);
    void removeObserver(Object* observer, std::string_view name);
    void removeObserver(Object* observer, std::string_view name, const Object* sender);

    void postNotification(std::string name, Object* object, std::shared_ptr<Object> userInfo = nullptr);
    void postNotification(const Notification&);

    size_t observerCount() const;

private:
    struct Registration {
        Object* observer;
        std::string name;
        const Object* sender;
        Handler handler;
        bool removed = false;
    };
    void removeWhere(const std::function<bool(const Registration&)>& matches);

    std::vector<std::shared_ptr<Registration>> registrations_;
};

}
