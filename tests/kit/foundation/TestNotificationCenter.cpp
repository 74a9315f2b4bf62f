#include "kit/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace kit;

TEST(NotificationCenter, DeliversByNameAndSenderInRegistrationOrder)
{
    NotificationCenter center;
    Object observerA, observerB, device, other;
    std::vector<std::string> seen;
    center.addObserver(
        &observerA, "Volume", nullptr, [&](const Notification& n) { seen.push_back("A any " + n.name); });
    center.addObserver(&observerB, "Orientation", &device, [&](const Notification& n) {
        EXPECT_EQ(n.object, &device);
        seen.push_back("B device " + n.name);
    });
    center.addObserver(&observerB, "", nullptr, [&](const Notification& n) { seen.push_back("B all " + n.name); });

    center.postNotification("Volume", &other);
    center.postNotification("Orientation", &other);
    center.postNotification("Orientation", &device);

    std::vector<std::string> expected { "A any Volume", "B all Volume", "B all Orientation", "B device Orientation",
        "B all Orientation" };
    EXPECT_EQ(seen, expected);
}

TEST(NotificationCenter, CarriesUserInfo)
{
    NotificationCenter center;
    Object observer;
    std::string value;
    center.addObserver(&observer, "N", nullptr,
        [&](const Notification& n) { value = static_cast<StringObject*>(n.userInfo.get())->value(); });
    center.postNotification("N", nullptr, std::make_shared<StringObject>("payload"));
    EXPECT_EQ(value, "payload");
}

TEST(NotificationCenter, RemovesAllOrByName)
{
    NotificationCenter center;
    Object observer, keeper;
    int a = 0, b = 0, kept = 0;
    center.addObserver(&observer, "A", nullptr, [&](const Notification&) { ++a; });
    center.addObserver(&observer, "B", nullptr, [&](const Notification&) { ++b; });
    center.addObserver(&keeper, "A", nullptr, [&](const Notification&) { ++kept; });

    center.removeObserver(&observer, "A");
    center.postNotification("A", nullptr);
    center.postNotification("B", nullptr);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);

    center.removeObserver(&observer);
    center.postNotification("B", nullptr);
    center.postNotification("A", nullptr);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserversChangedDuringAPostDoNotDisturbIt)
{
    NotificationCenter center;
    Object first, second, late;
    std::vector<std::string> seen;
    center.addObserver(&first, "N", nullptr, [&](const Notification&) {
        seen.push_back("first");
        center.removeObserver(&first); // itself, while its handler runs
        center.removeObserver(&second); // a later one: not called any more
        center.addObserver(&late, "N", nullptr, [&](const Notification&) { seen.push_back("late"); });
    });
    center.addObserver(&second, "N", nullptr, [&](const Notification&) { seen.push_back("second"); });

    center.postNotification("N", nullptr);
    EXPECT_EQ(seen, std::vector<std::string> { "first" });
    center.postNotification("N", nullptr);
    EXPECT_EQ(seen, (std::vector<std::string> { "first", "late" }));
}

TEST(NotificationCenter, DefaultCenterIsOneObject)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
