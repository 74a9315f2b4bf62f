#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

// A private session bus (dbus-daemon) in DBUS_SESSION_BUS_ADDRESS while it lives; the
// address before it comes back afterwards, however the test ends.
class PrivateSessionBus {
public:
    static bool available() { return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0; }

    PrivateSessionBus()
    {
        if (const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            previous_ = saved;
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    ~PrivateSessionBus()
    {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
        if (previous_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    std::string address() const { return g_test_dbus_get_bus_address(bus_); }

private:
    GTestDBus* bus_;
    std::optional<std::string> previous_;
};

}
