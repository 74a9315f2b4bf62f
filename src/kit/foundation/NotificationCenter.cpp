#include "kit/foundation/NotificationCenter.h"

#include <algorithm>

namespace kit {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(Object* observer, std::string name, const Object* sender, Handler handler)
{
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = std::move(name);
    registration->sender = sender;
    registration->handler = std::move(handler);
    registrations_.push_back(std::move(registration));
}

void NotificationCenter::removeWhere(const std::function<bool(const Registration&)>& matches)
{
    // A delivery in progress holds its own references; the flag tells it to skip them.
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& registration) {
        if (!matches(*registration))
            return false;
        registration->removed = true;
        return true;
    });
}

void NotificationCenter::removeObserver(Object* observer)
{
    removeWhere([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(Object* observer, std::string_view name)
{
    removeWhere([&](const Registration& r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::removeObserver(Object* observer, std::string_view name, const Object* sender)
{
    removeWhere([&](const Registration& r) { return r.observer == observer && r.name == name && r.sender == sender; });
}

void NotificationCenter::postNotification(std::string name, Object* object, std::shared_ptr<Object> userInfo)
{
    postNotification(Notification { std::move(name), object, std::move(userInfo) });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    std::vector<std::shared_ptr<Registration>> targets;
    for (const auto& registration : registrations_) {
        if (!registration->name.empty() && registration->name != notification.name)
            continue;
        if (registration->sender && registration->sender != notification.object)
            continue;
        targets.push_back(registration);
    }
    for (const auto& registration : targets) {
        if (!registration->removed)
            registration->handler(notification);
    }
}

size_t NotificationCenter::observerCount() const
{
    return registrations_.size();
}

}
