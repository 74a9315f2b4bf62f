/*
 * Connects to a bus from a worker thread, exports one object there, asks for a name and then
 * serves calls from a GLib main loop. The constructor blocks until that set-up has ended, whether
 * it succeeded or not, so callers check ownsName() before relying on the object. The destructor
 * quits the loop, and the worker then undoes its own set-up. The vtable's callbacks run on the
 * worker, so state they share with the test needs a lock.
 */
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

// The desktop portal's object (/org/freedesktop/portal/desktop, under the name
// org.freedesktop.portal.Desktop, or `busName`: a portal backend's) on the bus at `address`,
// answering through `vtable` for the one interface `introspection` describes, on a thread
// and main context of its own while it lives. `user` reaches the vtable's callbacks.
class PortalObject {
public:
    PortalObject(std::string address, const char* introspection, const GDBusInterfaceVTable& vtable, void* user,
        std::string busName = "org.freedesktop.portal.Desktop")
        : address_(std::move(address))
        , busName_(std::move(busName))
        , introspection_(introspection)
        , vtable_(vtable)
        , user_(user)
        , thread_([this] { run(); })
    {
        std::unique_lock lock(mutex_);
        // run() writes loop_ and ownsName_ before it sets ready_ under the mutex, so both can be
        // read without a lock after this wait.
        changed_.wait(lock, [this] { return ready_; });
    }
    ~PortalObject()
    {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    PortalObject(const PortalObject&) = delete;
    PortalObject& operator=(const PortalObject&) = delete;

    // Whether it got the portal's name on the bus.
    bool ownsName() const { return ownsName_; }

private:
    void run()
    {
        GMainContext* context = g_main_context_new();
        // Calls are dispatched in the context that is the thread's default at registration, so
        // this comes before the object is registered.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, false);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address_.c_str(),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_, nullptr);
        // Registered before the name is requested, so a client that sees the name already finds
        // the object behind it.
        guint registration = bus ? g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                 node->interfaces[0], &vtable_, user_, nullptr, nullptr)
                                 : 0;
        if (bus) {
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", busName_.c_str(), 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 answer = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &answer);
                g_variant_unref(reply);
            }
            // A failed request leaves the answer at 0, which reads as not owned; without a bus the
            // initial false stands.
            ownsName_ = answer == 1;
        }
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        changed_.notify_all();
        g_main_loop_run(loop_);
        if (registration)
            g_dbus_connection_unregister_object(bus, registration);
        g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    const std::string address_;
    const std::string busName_;
    const char* const introspection_;
    const GDBusInterfaceVTable vtable_;
    void* const user_;
    GMainLoop* loop_ { nullptr };
    bool ownsName_ { false };
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ { false };
    // Declared last because the thread starts during construction and run() uses the members
    // above, which must be initialised by then.
    std::thread thread_;
};

}
