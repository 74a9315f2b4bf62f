#pragma once

#include "support/PortalObject.h"

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace test_support {

// A stand-in for the desktop's camera portal on its own thread and main context: it says a
// camera is present, answers AccessCamera with the request object the caller's handle_token
// names and sends that request's Response with `responseCode` to the caller, and refuses
// OpenPipeWireRemote (it has no PipeWire to hand out).
class StandInCameraPortal {
public:
    StandInCameraPortal(std::string address, uint32_t responseCode)
        : responseCode(responseCode)
        , portal(std::move(address), introspection, vtable, this)
    {
    }
    bool owned() const { return portal.ownsName(); }
    int accessRequests()
    {
        std::lock_guard lock(mutex);
        return accessCalls;
    }

private:
    static constexpr const char* introspection = R"(<node>
      <interface name="org.freedesktop.portal.Camera">
        <method name="AccessCamera">
          <arg type="a{sv}" name="options" direction="in"/>
          <arg type="o" name="handle" direction="out"/>
        </method>
        <method name="OpenPipeWireRemote">
          <arg type="a{sv}" name="options" direction="in"/>
          <arg type="h" name="fd" direction="out"/>
        </method>
        <property name="IsCameraPresent" type="b" access="read"/>
        <property name="version" type="u" access="read"/>
      </interface></node>)";

    static GVariant* onGetProperty(
        GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer)
    {
        if (std::string(property) == "IsCameraPresent")
            return g_variant_new_boolean(true);
        return g_variant_new_uint32(1);
    }

    static void onCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user)
    {
        auto* self = static_cast<StandInCameraPortal*>(user);
        if (std::string(method) != "AccessCamera") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotAllowed", "no PipeWire here");
            return;
        }
        {
            std::lock_guard lock(self->mutex);
            ++self->accessCalls;
        }
        // The request's path, as the portal makes it: the caller's unique name without its
        // colon and with its dots as underscores, then the caller's token.
        GVariant* options = nullptr;
        g_variant_get(parameters, "(@a{sv})", &options);
        const char* token = nullptr;
        std::string handle = "t";
        if (g_variant_lookup(options, "handle_token", "&s", &token))
            handle = token;
        g_variant_unref(options);
        std::string caller = sender + 1;
        for (auto& c : caller)
            c = c == '.' ? '_' : c;
        std::string request = "/org/freedesktop/portal/desktop/request/" + caller + "/" + handle;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
            g_variant_new("(ua{sv})", self->responseCode, &results), nullptr);
    }

    static constexpr GDBusInterfaceVTable vtable { onCall, onGetProperty, nullptr, {} };

    const uint32_t responseCode;
    std::mutex mutex;
    int accessCalls { 0 };
    PortalObject portal; // last: it calls back into the members above
};

}
