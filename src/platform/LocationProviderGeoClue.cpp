// The desktop's location service, GeoClue2, reached over D-Bus through libgeoclue. The only
// file that includes GLib or GeoClue headers.
//
// Threads: each start runs a thread of its own with a private GLib main context, on which
// the service is asked and its location signals arrive; every fix or failure is posted to
// the main run loop and handed to the manager there. The main thread never waits for the
// service: start() only spawns the thread, and stop() cancels the pending calls, quits the
// context's loop (which wakes at once) and joins the thread. After stop() has begun
// nothing more is posted.

#include "platform/LocationProvider.h"

#include "kit/foundation/Log.h"

#if LUMIVANE_HAVE_GEOCLUE

#include "kit/foundation/RunLoop.h"

#include <functional>
#include <geoclue.h>
#include <mutex>
#include <string>
#include <thread>

namespace lumivane {

namespace {

constexpr const char* desktopId = "lumivane";

// One start's state, shared by the main thread and the GLib thread.
struct GeoClueSession {
    // Made on the main thread before the GLib thread starts; unreferenced after it ended.
    GMainContext* context { nullptr };
    GMainLoop* loop { nullptr };
    GCancellable* cancellable { nullptr };

    // The GLib thread's alone.
    GClueSimple* simple { nullptr };
    gulong notifyHandler { 0 };
    bool failed { false };

    std::mutex mutex;
    bool active { true }; // guarded by mutex; false once stop() began
    kit::RunLoop* mainLoop { nullptr };
    std::weak_ptr<kit::Object> manager;
    LocationManager* target { nullptr };

    // From the GLib thread: runs `deliver` on the manager on the main thread, unless the
    // session has been stopped by then.
    void post(std::function<void(LocationManager&)> deliver)
    {
        std::lock_guard lock(mutex);
        if (!active)
            return;
        mainLoop->post([weak = manager, target = target, deliver = std::move(deliver)] {
            if (auto keepAlive = weak.lock())
                deliver(*target);
        });
    }

    void fail(std::string message)
    {
        if (failed)
            return;
        failed = true;
        kit::log("location: " + message);
        post([message](LocationManager& manager) { manager.deliverFailure(message); });
    }

    void deliverCurrentLocation()
    {
        GClueLocation* location = simple ? gclue_simple_get_location(simple) : nullptr;
        if (!location)
            return;
        double latitude = gclue_location_get_latitude(location);
        double longitude = gclue_location_get_longitude(location);
        double accuracy = gclue_location_get_accuracy(location);
        post([=](LocationManager& manager) { manager.deliverFix(latitude, longitude, accuracy); });
    }
};

void locationChanged(GObject*, GParamSpec*, gpointer data)
{
    static_cast<GeoClueSession*>(data)->deliverCurrentLocation();
}

void simpleReady(GObject*, GAsyncResult* result, gpointer data)
{
    auto* session = static_cast<GeoClueSession*>(data);
    GError* error = nullptr;
    GClueSimple* simple = gclue_simple_new_finish(result, &error);
    if (!simple) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            session->fail(std::string("GeoClue2 cannot be reached: ") + (error ? error->message : "unknown error"));
        if (error)
            g_error_free(error);
        return;
    }
    session->simple = simple;
    session->notifyHandler = g_signal_connect(simple, "notify::location", G_CALLBACK(locationChanged), session);
    session->deliverCurrentLocation();
}

gboolean quitLoop(gpointer data)
{
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

void runSession(GeoClueSession* session)
{
    g_main_context_push_thread_default(session->context);
    gclue_simple_new(desktopId, GCLUE_ACCURACY_LEVEL_EXACT, session->cancellable, simpleReady, session);
    g_main_loop_run(session->loop);
    // Let the callbacks of the cancelled calls that are ready run now (they post nothing
    // any more).
    while (g_main_context_iteration(session->context, FALSE)) { }

    if (session->simple) {
        g_signal_handler_disconnect(session->simple, session->notifyHandler);
        // Tell the service this client is done; the message leaves without waiting for
        // the reply. (Inside a sandbox the portal has no client object.)
        if (GClueClient* client = gclue_simple_get_client(session->simple))
            gclue_client_call_stop(client, nullptr, nullptr, nullptr);
        g_object_unref(session->simple);
        session->simple = nullptr;
    }
    g_main_context_pop_thread_default(session->context);
}

class GeoClueLocationProvider final : public LocationProvider {
public:
    ~GeoClueLocationProvider() override { finish(); }

    std::string_view name() const override { return "GeoClue2"; }

    void start(LocationManager& manager) override
    {
        finish();
        session_ = std::make_unique<GeoClueSession>();
        session_->context = g_main_context_new();
        session_->loop = g_main_loop_new(session_->context, FALSE);
        session_->cancellable = g_cancellable_new();
        session_->mainLoop = &kit::RunLoop::main();
        session_->manager = manager.weak_from_this();
        session_->target = &manager;
        thread_ = std::thread(runSession, session_.get());
    }

    void stop(LocationManager&) override { finish(); }

private:
    void finish()
    {
        if (!session_)
            return;
        {
            std::lock_guard lock(session_->mutex);
            session_->active = false;
        }
        g_cancellable_cancel(session_->cancellable);
        GSource* quit = g_idle_source_new();
        g_source_set_callback(quit, quitLoop, session_->loop, nullptr);
        g_source_attach(quit, session_->context);
        g_source_unref(quit);
        thread_.join();
        g_main_loop_unref(session_->loop);
        g_object_unref(session_->cancellable);
        g_main_context_unref(session_->context);
        session_.reset();
    }

    std::unique_ptr<GeoClueSession> session_;
    std::thread thread_;
};

}

std::unique_ptr<LocationProvider> makeGeoClueLocationProvider()
{
    return std::make_unique<GeoClueLocationProvider>();
}

}

#else

namespace lumivane {

std::unique_ptr<LocationProvider> makeGeoClueLocationProvider()
{
    kit::log("location: GeoClue2 not available");
    return nullptr;
}

}

#endif
