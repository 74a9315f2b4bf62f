// The desktop's location service, GeoClue2, reached over D-Bus through libgeoclue. The only
// file that includes GLib or GeoClue headers.
//
// Threads: the provider runs one thread of its own, from its first start to its end, with
// a private GLib main context on which the service is asked and its location signals
// arrive; every fix or failure is posted to the main run loop and handed to the manager
// there. The main thread never waits for the service: start() and stop() queue a command
// for the GLib thread and return, and a fix or failure that is still on its way when
// updates stop is not delivered.
//
// One context and one service client for the provider's whole life, started and stopped
// with the updates, because of two traps: GLib finishes setting up the shared system-bus
// connection on the context that first asked for it (a context dropped early leaves every
// later request waiting), and the library's client object must not be released while it
// is still fetching a location. Requests are never cancelled either: cancelling the one
// that is setting up the shared connection fails every request waiting for it.

#include "platform/LocationProvider.h"

#include "kit/foundation/Log.h"

#if LUMIVANE_HAVE_GEOCLUE

#include "kit/foundation/RunLoop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <geoclue.h>
#include <mutex>
#include <string>
#include <thread>

namespace lumivane {

namespace {

// The application id: the name of the installed desktop entry (data/), which the desktop's
// agent matches before it lets a client locate.
constexpr const char* desktopId = "io.github.lumivane.Lumivane";

// Which start may still deliver; shared with the work posted to the main loop, which may
// run after the worker is gone.
struct DeliveryGate {
    std::mutex mutex;
    uint64_t activeGeneration { 0 }; // guarded by mutex; 0 while stopped
};

class GeoClueWorker {
public:
    GeoClueWorker()
        : context_(g_main_context_new())
        , loop_(g_main_loop_new(context_, FALSE))
    {
        thread_ = std::thread([this] { run(); });
    }

    ~GeoClueWorker()
    {
        stopUpdates();
        enqueue([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    // Main thread: fixes go to `manager` from now on.
    void startUpdates(LocationManager& manager)
    {
        uint64_t generation = ++lastGeneration_;
        {
            std::lock_guard lock(gate_->mutex);
            gate_->activeGeneration = generation;
            mainLoop_ = &kit::RunLoop::main();
            manager_ = manager.weak_from_this();
            target_ = &manager;
        }
        enqueue([this, generation] { begin(generation); });
    }

    // Main thread: nothing more is delivered after this returns.
    void stopUpdates()
    {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->activeGeneration = 0;
        }
        enqueue([this] { end(); });
    }

private:
    void enqueue(std::function<void()> command)
    {
        {
            std::lock_guard lock(commandsMutex_);
            commands_.push_back(std::move(command));
        }
        g_main_context_invoke(context_, &GeoClueWorker::drainCommands, this);
    }

    static gboolean drainCommands(gpointer data)
    {
        auto* worker = static_cast<GeoClueWorker*>(data);
        for (;;) {
            std::function<void()> command;
            {
                std::lock_guard lock(worker->commandsMutex_);
                if (worker->commands_.empty())
                    break;
                command = std::move(worker->commands_.front());
                worker->commands_.pop_front();
            }
            command();
        }
        return G_SOURCE_REMOVE;
    }

    void run()
    {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        if (simple_) {
            g_signal_handler_disconnect(simple_, notifyHandler_);
            g_object_unref(simple_);
        }
        g_main_context_pop_thread_default(context_);
    }

    // GLib thread from here on.

    GClueClient* client() const { return simple_ ? gclue_simple_get_client(simple_) : nullptr; }

    void begin(uint64_t generation)
    {
        current_ = generation;
        if (simple_) {
            // Inside a sandbox the portal has no client object and keeps running.
            if (GClueClient* c = client())
                gclue_client_call_start(c, nullptr, nullptr, nullptr);
            deliverCurrentLocation();
            return;
        }
        if (creating_)
            return;
        creating_ = true;
        gclue_simple_new(desktopId, GCLUE_ACCURACY_LEVEL_EXACT, nullptr, &GeoClueWorker::simpleReady, this);
    }

    void end()
    {
        current_ = 0;
        if (GClueClient* c = client())
            gclue_client_call_stop(c, nullptr, nullptr, nullptr);
    }

    static void simpleReady(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* worker = static_cast<GeoClueWorker*>(data);
        worker->creating_ = false;
        GError* error = nullptr;
        GClueSimple* simple = gclue_simple_new_finish(result, &error);
        if (!simple) {
            worker->fail(std::string("GeoClue2 cannot be reached: ") + (error ? error->message : "unknown error"));
            if (error)
                g_error_free(error);
            return;
        }
        worker->simple_ = simple;
        worker->notifyHandler_ = g_signal_connect(
            simple, "notify::location", G_CALLBACK(&GeoClueWorker::locationChanged), worker);
        if (!worker->current_) {
            worker->end();
            return;
        }
        worker->deliverCurrentLocation();
    }

    static void locationChanged(GObject*, GParamSpec*, gpointer data)
    {
        static_cast<GeoClueWorker*>(data)->deliverCurrentLocation();
    }

    void deliverCurrentLocation()
    {
        GClueLocation* location = simple_ ? gclue_simple_get_location(simple_) : nullptr;
        if (!location || !current_)
            return;
        double latitude = gclue_location_get_latitude(location);
        double longitude = gclue_location_get_longitude(location);
        double accuracy = gclue_location_get_accuracy(location);
        post([=](LocationManager& manager) { manager.deliverFix(latitude, longitude, accuracy); });
    }

    // At most one failure per start; the next start asks the service again.
    void fail(std::string message)
    {
        if (!current_ || failedGeneration_ == current_)
            return;
        failedGeneration_ = current_;
        kit::log("location: " + message);
        post([message](LocationManager& manager) { manager.deliverFailure(message); });
    }

    // Runs `deliver` on the manager on the main thread, unless updates have stopped (or
    // restarted) by then.
    void post(std::function<void(LocationManager&)> deliver)
    {
        uint64_t generation = current_;
        std::lock_guard lock(gate_->mutex);
        if (generation != gate_->activeGeneration)
            return;
        mainLoop_->post([gate = gate_, generation, weak = manager_, target = target_, deliver = std::move(deliver)] {
            {
                std::lock_guard lock(gate->mutex);
                if (generation != gate->activeGeneration)
                    return;
            }
            if (auto keepAlive = weak.lock())
                deliver(*target);
        });
    }

    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;

    uint64_t lastGeneration_ { 0 }; // the main thread's

    // The GLib thread's.
    GClueSimple* simple_ { nullptr };
    gulong notifyHandler_ { 0 };
    bool creating_ { false };
    uint64_t current_ { 0 }; // the running start's generation, 0 while stopped
    uint64_t failedGeneration_ { 0 };

    std::mutex commandsMutex_;
    std::deque<std::function<void()>> commands_; // guarded by commandsMutex_

    std::shared_ptr<DeliveryGate> gate_ { std::make_shared<DeliveryGate>() };
    kit::RunLoop* mainLoop_ { nullptr }; // guarded by gate_->mutex
    std::weak_ptr<kit::Object> manager_; // guarded by gate_->mutex
    LocationManager* target_ { nullptr }; // guarded by gate_->mutex
};

class GeoClueLocationProvider final : public LocationProvider {
public:
    std::string_view name() const override { return "GeoClue2"; }

    void start(LocationManager& manager) override
    {
        if (!worker_)
            worker_ = std::make_unique<GeoClueWorker>();
        worker_->startUpdates(manager);
    }

    void stop(LocationManager&) override
    {
        if (worker_)
            worker_->stopUpdates();
    }

private:
    std::unique_ptr<GeoClueWorker> worker_;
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
