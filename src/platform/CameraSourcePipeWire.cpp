#include "platform/CameraSourcePipeWire.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadSafety.h"
#include "platform/CameraPixelFormats.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace lumivane {

namespace {

constexpr int preferredWidth = 1600;
constexpr int preferredHeight = 1200;
// How long a connection waits for the daemon to answer.
constexpr int64_t answerTimeoutNanoseconds = 2'000'000'000;
// How long a stream may go without a frame, from its connection or its last frame, before
// the camera counts as gone: a node nobody links, or one that stopped giving pictures. Real
// time, measured on PipeWire's thread: virtual time says nothing about a real camera.
constexpr int stallSeconds = 5;
// How long the person may take to answer the portal's question.
constexpr int portalAnswerTimeoutSeconds = 60;

void initializePipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] {
        pw_init(nullptr, nullptr);
        // The library's own complaints (no daemon, for one) would reach standard error on
        // every machine without PipeWire; the camera reports what matters itself.
        if (!std::getenv("PIPEWIRE_DEBUG"))
            pw_log_set_level(SPA_LOG_LEVEL_NONE);
    });
}

struct FormatId {
    uint32_t spa;
    CameraPixelFormat format;
};

constexpr FormatId rawFormats[] = {
    { SPA_VIDEO_FORMAT_BGRx, CameraPixelFormat::BGRx },
    { SPA_VIDEO_FORMAT_BGRA, CameraPixelFormat::BGRA },
    { SPA_VIDEO_FORMAT_RGBx, CameraPixelFormat::RGBx },
    { SPA_VIDEO_FORMAT_RGBA, CameraPixelFormat::RGBA },
    { SPA_VIDEO_FORMAT_xRGB, CameraPixelFormat::xRGB },
    { SPA_VIDEO_FORMAT_ARGB, CameraPixelFormat::ARGB },
    { SPA_VIDEO_FORMAT_xBGR, CameraPixelFormat::xBGR },
    { SPA_VIDEO_FORMAT_ABGR, CameraPixelFormat::ABGR },
    { SPA_VIDEO_FORMAT_BGR, CameraPixelFormat::BGR },
    { SPA_VIDEO_FORMAT_RGB, CameraPixelFormat::RGB },
    { SPA_VIDEO_FORMAT_YUY2, CameraPixelFormat::YUY2 },
    { SPA_VIDEO_FORMAT_UYVY, CameraPixelFormat::UYVY },
    { SPA_VIDEO_FORMAT_YVYU, CameraPixelFormat::YVYU },
    { SPA_VIDEO_FORMAT_NV12, CameraPixelFormat::NV12 },
    { SPA_VIDEO_FORMAT_NV21, CameraPixelFormat::NV21 },
    { SPA_VIDEO_FORMAT_I420, CameraPixelFormat::I420 },
    { SPA_VIDEO_FORMAT_YV12, CameraPixelFormat::YV12 },
};

std::optional<CameraPixelFormat> formatForSpa(uint32_t spa)
{
    for (const auto& entry : rawFormats) {
        if (entry.spa == spa)
            return entry.format;
    }
    return std::nullopt;
}

// A raw format's name as PipeWire gives it, for formats the camera cannot read too.
std::string spaFormatName(uint32_t spa)
{
    if (auto format = formatForSpa(spa))
        return std::string(cameraPixelFormatName(*format));
    switch (spa) {
    case SPA_VIDEO_FORMAT_GRAY8:
        return "GRAY8";
    case SPA_VIDEO_FORMAT_GRAY16_LE:
        return "GRAY16_LE";
    case SPA_VIDEO_FORMAT_NV16:
        return "NV16";
    case SPA_VIDEO_FORMAT_Y42B:
        return "Y42B";
    case SPA_VIDEO_FORMAT_Y444:
        return "Y444";
    case SPA_VIDEO_FORMAT_NV61:
        return "NV61";
    case SPA_VIDEO_FORMAT_NV24:
        return "NV24";
    case SPA_VIDEO_FORMAT_VYUY:
        return "VYUY";
    case SPA_VIDEO_FORMAT_RGB16:
        return "RGB16";
    default:
        return "format " + std::to_string(spa);
    }
}

// The values of a property that may be a choice: for a range the default, minimum and
// maximum; for an enumeration the default and the alternatives.
template<typename T>
std::vector<T> propertyValues(const spa_pod* object, uint32_t key, uint32_t* choiceType, uint32_t valueType)
{
    std::vector<T> values;
    const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
    if (!prop)
        return values;
    uint32_t count = 0, choice = SPA_CHOICE_None;
    const spa_pod* value = spa_pod_get_values(&prop->value, &count, &choice);
    if (!value || value->type != valueType || value->size < sizeof(T))
        return values;
    const T* items = static_cast<const T*>(SPA_POD_BODY_CONST(value));
    values.assign(items, items + count);
    *choiceType = choice;
    return values;
}

std::string sizeText(const spa_rectangle& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// "YUY2 640x480", "MJPG 320x240-1920x1080": one line per format in an EnumFormat.
std::vector<std::string> describeFormat(const spa_pod* param, bool* readable, bool* bayer)
{
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video)
        return {};
    uint32_t sizeChoice = SPA_CHOICE_None;
    auto sizes = propertyValues<spa_rectangle>(param, SPA_FORMAT_VIDEO_size, &sizeChoice, SPA_TYPE_Rectangle);
    std::string sizesText;
    if (sizeChoice == SPA_CHOICE_Range && sizes.size() >= 3)
        sizesText = sizeText(sizes[1]) + "-" + sizeText(sizes[2]);
    else if (sizeChoice == SPA_CHOICE_Enum && sizes.size() > 1) {
        for (size_t i = 1; i < sizes.size(); ++i)
            sizesText += (i > 1 ? ", " : "") + sizeText(sizes[i]);
    } else if (!sizes.empty())
        sizesText = sizeText(sizes[0]);
    std::vector<std::string> names;
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
        names.push_back("MJPG");
        *readable = true;
    } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
        uint32_t formatChoice = SPA_CHOICE_None;
        auto formats = propertyValues<uint32_t>(param, SPA_FORMAT_VIDEO_format, &formatChoice, SPA_TYPE_Id);
        // An enumeration repeats its default among the alternatives.
        size_t first = formatChoice == SPA_CHOICE_Enum && formats.size() > 1 ? 1 : 0;
        for (size_t i = first; i < formats.size(); ++i) {
            names.push_back(spaFormatName(formats[i]));
            if (formatForSpa(formats[i]))
                *readable = true;
        }
    } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_h264)
        names.push_back("H264");
    else if (mediaSubtype == SPA_MEDIA_SUBTYPE_bayer) {
        // A V4L2 sensor's raw data: PipeWire 0.3 gives no format here, so not which of the
        // four colour orders it is, and its V4L2 node refuses to be set to it.
        names.push_back("Bayer (raw sensor data)");
        *bayer = true;
    }
    std::vector<std::string> lines;
    for (auto& name : names)
        lines.push_back(sizesText.empty() ? name : name + " " + sizesText);
    return lines;
}

// The camera portal's answer: a PipeWire remote's descriptor, or why there is none.
struct PortalRemote {
    int fd { -1 };
    bool refused { false }; // the person (or the policy) said no: PipeWire is not tried directly
    std::string reason;
};

// Whether a session bus can be reached without starting one.
bool sessionBusReachable()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// The portal's Request object answers by a Response signal; this waits for it on a private
// context, at most `timeoutSeconds`.
struct PortalResponse {
    bool arrived { false };
    uint32_t code { 2 };
};

void onPortalResponse(
    GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data)
{
    auto* response = static_cast<PortalResponse*>(data);
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
    if (results)
        g_variant_unref(results);
    response->arrived = true;
}

gboolean onPortalTimeout(gpointer data)
{
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

PortalRemote openPortalRemote()
{
    PortalRemote remote;
    if (!sessionBusReachable()) {
        remote.reason = "no session bus";
        return remote;
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    auto finish = [&] {
        if (error)
            g_error_free(error);
        if (bus)
            g_object_unref(bus);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return remote;
    };
    if (!bus) {
        remote.reason = std::string("no session bus (") + (error ? error->message : "?") + ")";
        return finish();
    }
    constexpr const char* portal = "org.freedesktop.portal.Desktop";
    constexpr const char* path = "/org/freedesktop/portal/desktop";
    constexpr const char* interface = "org.freedesktop.portal.Camera";
    GVariant* present = g_dbus_connection_call_sync(bus, portal, path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, "IsCameraPresent"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, &error);
    if (!present) {
        remote.reason = "no camera portal";
        return finish();
    }
    GVariant* value = nullptr;
    g_variant_get(present, "(v)", &value);
    bool cameraPresent = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value)
        g_variant_unref(value);
    g_variant_unref(present);
    if (!cameraPresent) {
        remote.reason = "the camera portal has no camera";
        return finish();
    }

    // Listen for the answer before asking, at the path the request will have.
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    std::string token = "lumivane" + std::to_string(getpid());
    std::string requestPath = std::string(path) + "/request/" + sender + "/" + token;
    PortalResponse response;
    guint subscription = g_dbus_connection_signal_subscribe(bus, portal, "org.freedesktop.portal.Request", "Response",
        requestPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, onPortalResponse, &response, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariant* asked = g_dbus_connection_call_sync(bus, portal, path, interface, "AccessCamera",
        g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!asked) {
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        remote.reason = std::string("the camera portal did not take the request (") + (error ? error->message : "?")
            + ")";
        return finish();
    }
    g_variant_unref(asked);
    bool timedOut = false;
    GSource* timeout = g_timeout_source_new_seconds(portalAnswerTimeoutSeconds);
    g_source_set_callback(timeout, onPortalTimeout, &timedOut, nullptr);
    g_source_attach(timeout, context);
    while (!response.arrived && !timedOut)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (!response.arrived) {
        remote.reason = "the camera portal did not answer";
        return finish();
    }
    if (response.code != 0) {
        remote.refused = true;
        remote.reason = response.code == 1 ? "camera access was refused in the camera portal"
                                           : "the camera portal ended the request";
        return finish();
    }

    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* fds = nullptr;
    GVariant* opened = g_dbus_connection_call_with_unix_fd_list_sync(bus, portal, path, interface, "OpenPipeWireRemote",
        g_variant_new("(a{sv})", &none), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr,
        &error);
    if (!opened) {
        remote.reason = std::string("the camera portal gave no PipeWire connection (") + (error ? error->message : "?")
            + ")";
        return finish();
    }
    gint32 handle = -1;
    g_variant_get(opened, "(h)", &handle);
    g_variant_unref(opened);
    if (fds) {
        remote.fd = g_unix_fd_list_get(fds, handle, &error);
        g_object_unref(fds);
    }
    if (remote.fd < 0)
        remote.reason = "the camera portal gave no PipeWire connection";
    return finish();
}

}

// Hands a frame or a failure from PipeWire's thread to the main run loop, as the webcam
// source does: frames the main thread has not taken yet are replaced, not queued.
struct CameraSourcePipeWire::Mailbox {
    kit::Mutex mutex;
    kit::ImageRef frame KIT_GUARDED_BY(mutex); // the newest frame not yet taken
    bool postPending KIT_GUARDED_BY(mutex) { false };
    // Main thread only; cleared by stop() so that queued work finds nobody.
    std::function<void(kit::ImageRef)> deliver;
    std::function<void(const std::string&)> fail;
    std::function<void()> returned;
    std::function<void()> reconnect;
    std::function<void()> probe; // the node is there: try a stream on it
    std::function<void(std::shared_ptr<Connection>)> connected; // a new connection has the node

    static void requestProbe(const std::shared_ptr<Mailbox>& mailbox)
    {
        kit::RunLoop::main().post([mailbox] {
            if (auto probe = mailbox->probe)
                probe();
        });
    }

    static void publish(const std::shared_ptr<Mailbox>& mailbox, kit::ImageRef frame)
    {
        {
            kit::MutexLocker lock(mailbox->mutex);
            mailbox->frame = std::move(frame);
            if (mailbox->postPending)
                return;
            mailbox->postPending = true;
        }
        // Posted outside the lock: the loop's own lock and wake-up come after ours, never inside.
        kit::RunLoop::main().post([mailbox] {
            kit::ImageRef taken;
            {
                kit::MutexLocker lock(mailbox->mutex);
                taken = std::move(mailbox->frame);
                mailbox->postPending = false;
            }
            if (taken && mailbox->deliver)
                mailbox->deliver(std::move(taken));
        });
    }

    static void reportFailure(const std::shared_ptr<Mailbox>& mailbox, std::string message)
    {
        kit::RunLoop::main().post([mailbox, message = std::move(message)] {
            if (auto fail = mailbox->fail) {
                mailbox->deliver = nullptr;
                mailbox->fail = nullptr;
                fail(message);
            }
        });
    }

    static void reportReturn(const std::shared_ptr<Mailbox>& mailbox)
    {
        kit::RunLoop::main().post([mailbox] {
            if (auto returned = std::exchange(mailbox->returned, nullptr))
                returned();
        });
    }
};

// A connection to PipeWire on a thread loop of its own, with the registry's Video/Source
// nodes. Everything below is touched with the loop's lock held: by its callbacks (which
// PipeWire calls with it held) and by the main thread around each call into PipeWire.
struct CameraSourcePipeWire::Connection {
    pw_thread_loop* loop { nullptr };
    pw_context* context { nullptr };
    pw_core* core { nullptr };
    pw_registry* registry { nullptr };
    spa_hook coreListener {};
    spa_hook registryListener {};
    std::string via;
    std::map<uint32_t, PipeWireCameraInfo> nodes; // by id
    int doneSequence { -1 };
    bool broken { false }; // the daemon went away
    // Set by the source (under the lock) while it streams or waits for its node's return.
    std::function<void(uint32_t id)> nodeRemoved;
    std::function<void(const PipeWireCameraInfo&)> nodeAdded;
    std::function<void()> lost;

    // The formats asked for by list(): one bound proxy a node.
    struct Asked {
        pw_proxy* proxy { nullptr };
        spa_hook listener {};
        Connection* connection { nullptr };
        uint32_t id { 0 };
    };
    std::vector<std::unique_ptr<Asked>> asked;

    class Lock {
    public:
        explicit Lock(pw_thread_loop* loop)
            : loop_(loop)
        {
            pw_thread_loop_lock(loop_);
        }
        ~Lock() { pw_thread_loop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* loop_;
    };

    ~Connection()
    {
        if (loop)
            pw_thread_loop_stop(loop);
        for (auto& proxy : asked) {
            spa_hook_remove(&proxy->listener);
            pw_proxy_destroy(proxy->proxy);
        }
        asked.clear();
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }

    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        auto& self = *static_cast<Connection*>(data);
        if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        if (!mediaClass || std::strcmp(mediaClass, "Video/Source") != 0)
            return;
        PipeWireCameraInfo info;
        info.id = id;
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        if (!description)
            description = spa_dict_lookup(props, PW_KEY_NODE_NICK);
        info.name = name ? name : std::to_string(id);
        if (const char* serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL))
            info.serial = serial;
        info.description = description ? description : info.name;
        self.nodes[id] = info;
        if (self.nodeAdded)
            self.nodeAdded(info);
        pw_thread_loop_signal(self.loop, false);
    }

    static void onGlobalRemove(void* data, uint32_t id)
    {
        auto& self = *static_cast<Connection*>(data);
        if (self.nodes.erase(id) && self.nodeRemoved)
            self.nodeRemoved(id);
    }

    static void onDone(void* data, uint32_t id, int sequence)
    {
        auto& self = *static_cast<Connection*>(data);
        if (id == PW_ID_CORE) {
            self.doneSequence = sequence;
            pw_thread_loop_signal(self.loop, false);
        }
    }

    static void onError(void* data, uint32_t id, int, int result, const char*)
    {
        auto& self = *static_cast<Connection*>(data);
        if (id == PW_ID_CORE && result == -EPIPE && !self.broken) {
            self.broken = true;
            if (self.lost)
                self.lost();
            pw_thread_loop_signal(self.loop, false);
        }
    }

    static void onParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param)
    {
        auto& asked = *static_cast<Asked*>(data);
        if (id != SPA_PARAM_EnumFormat || !param)
            return;
        auto node = asked.connection->nodes.find(asked.id);
        if (node == asked.connection->nodes.end())
            return;
        bool readable = false, bayer = false;
        for (auto& line : describeFormat(param, &readable, &bayer))
            node->second.formats.push_back(std::move(line));
        if (readable)
            node->second.readable = true;
        if (bayer)
            node->second.offersBayer = true;
    }

    // Waits until the daemon has answered everything asked before; the lock is held.
    bool sync()
    {
        int sequence = pw_core_sync(core, PW_ID_CORE, 0);
        timespec deadline {};
        pw_thread_loop_get_time(loop, &deadline, answerTimeoutNanoseconds);
        while (doneSequence != sequence && !broken) {
            if (pw_thread_loop_timed_wait_full(loop, &deadline) != 0)
                return false;
        }
        return !broken;
    }

    // `refusedInPortal`, when given, tells whether the error is the camera portal's "no".
    static kit::Result<std::shared_ptr<Connection>> connect(bool* refusedInPortal = nullptr)
    {
        initializePipeWire();
        auto portal = openPortalRemote();
        if (refusedInPortal)
            *refusedInPortal = portal.refused;
        if (portal.refused)
            return kit::makeError("PipeWire: " + portal.reason);
        auto connection = std::make_shared<Connection>();
        connection->loop = pw_thread_loop_new("camera pipewire", nullptr);
        if (!connection->loop)
            return kit::makeError("PipeWire: cannot make its thread loop");
        connection->context = pw_context_new(pw_thread_loop_get_loop(connection->loop), nullptr, 0);
        if (!connection->context) {
            if (portal.fd >= 0)
                close(portal.fd);
            return kit::makeError("PipeWire: cannot make a context");
        }
        if (portal.fd >= 0) {
            connection->core = pw_context_connect_fd(connection->context, portal.fd, nullptr, 0);
            connection->via = "the camera portal";
        } else {
            connection->core = pw_context_connect(connection->context, nullptr, 0);
            connection->via = "the PipeWire daemon";
        }
        if (!connection->core)
            return kit::makeError("PipeWire: cannot connect to " + connection->via + " (" + std::strerror(errno) + ")");
        static const pw_core_events coreEvents = [] {
            pw_core_events events {};
            events.version = PW_VERSION_CORE_EVENTS;
            events.done = onDone;
            events.error = onError;
            return events;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events {};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = onGlobal;
            events.global_remove = onGlobalRemove;
            return events;
        }();
        pw_core_add_listener(connection->core, &connection->coreListener, &coreEvents, connection.get());
        connection->registry = pw_core_get_registry(connection->core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(
            connection->registry, &connection->registryListener, &registryEvents, connection.get());
        if (pw_thread_loop_start(connection->loop) != 0)
            return kit::makeError("PipeWire: cannot start its thread loop");
        Lock lock(connection->loop);
        if (!connection->sync())
            return kit::makeError("PipeWire: " + connection->via + " does not answer");
        if (portal.fd >= 0)
            connection->awaitPortalCameras();
        return connection;
    }

    // The portal said a camera is present, but the session manager grants a portal client
    // its camera nodes only after the client has connected: until then the registry shows
    // none. Waits for the first camera, a bounded time; the lock is held.
    void awaitPortalCameras()
    {
        timespec deadline {};
        pw_thread_loop_get_time(loop, &deadline, answerTimeoutNanoseconds);
        while (nodes.empty() && !broken) {
            if (pw_thread_loop_timed_wait_full(loop, &deadline) != 0)
                return;
        }
    }

    // The cameras, each asked for its formats when `withFormats`.
    std::vector<PipeWireCameraInfo> list(bool withFormats)
    {
        Lock lock(loop);
        if (withFormats && !broken) {
            static const pw_node_events nodeEvents = [] {
                pw_node_events events {};
                events.version = PW_VERSION_NODE_EVENTS;
                events.param = onParam;
                return events;
            }();
            for (auto& [id, node] : nodes) {
                node.formats.clear();
                node.formatsAsked = true;
                node.readable = false;
                node.offersBayer = false;
                auto proxy = std::make_unique<Asked>();
                proxy->connection = this;
                proxy->id = id;
                proxy->proxy = static_cast<pw_proxy*>(
                    pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
                if (!proxy->proxy)
                    continue;
                pw_proxy_add_object_listener(proxy->proxy, &proxy->listener, &nodeEvents, proxy.get());
                pw_node_enum_params(
                    reinterpret_cast<pw_node*>(proxy->proxy), 0, SPA_PARAM_EnumFormat, 0, UINT32_MAX, nullptr);
                asked.push_back(std::move(proxy));
            }
            sync();
            for (auto& proxy : asked) {
                spa_hook_remove(&proxy->listener);
                pw_proxy_destroy(proxy->proxy);
            }
            asked.clear();
        }
        std::vector<PipeWireCameraInfo> cameras;
        for (auto& [id, node] : nodes)
            cameras.push_back(node);
        return cameras;
    }
};

PipeWireCameraList listPipeWireCameras(bool withFormats)
{
    PipeWireCameraList list;
    auto connection = CameraSourcePipeWire::Connection::connect();
    if (!connection) {
        list.error = connection.error();
        return list;
    }
    list.connected = true;
    list.via = (*connection)->via;
    list.cameras = (*connection)->list(withFormats);
    return list;
}

std::string pipeWireCameraListText(const PipeWireCameraList& list)
{
    if (!list.connected)
        return "PipeWire: no cameras (" + list.error + ")\n";
    if (list.cameras.empty())
        return "PipeWire (" + list.via + "): no cameras\n";
    std::string text;
    for (const auto& camera : list.cameras) {
        // The name when it tells the camera apart, else the id.
        bool unique = std::count_if(list.cameras.begin(), list.cameras.end(), [&](const PipeWireCameraInfo& other) {
            return other.name == camera.name;
        }) == 1;
        text += "pipewire:" + (unique ? camera.name : std::to_string(camera.id)) + " (node " + std::to_string(camera.id)
            + ", " + camera.name + "): " + camera.description + " — through " + list.via + "\n";
        for (const auto& format : camera.formats)
            text += "    " + format + "\n";
        if (auto reason = pipeWireUnreadableReason(camera); !reason.empty())
            text += "  not usable: " + reason + "\n";
        else if (camera.formats.empty())
            text += "  formats not given\n";
    }
    return text;
}

std::string pipeWireUnreadableReason(const PipeWireCameraInfo& camera)
{
    if (!camera.formatsAsked || camera.readable)
        return {};
    // PipeWire 0.3's libcamera support passes on none of libcamera's raw formats, so a
    // sensor that gives only those shows no format at all.
    if (camera.formats.empty())
        return "it offers no format (as a camera whose sensor gives only raw Bayer data does through PipeWire 0.3, "
               "which passes on no raw format)";
    if (camera.offersBayer)
        return "it offers only raw sensor data (Bayer), which PipeWire 0.3 does not hand on to programs";
    return "no format the camera can read";
}

// After the daemon (or the portal's connection) ended: a new connection every second until
// one has the node, on a thread of its own and in real time, as the daemon comes back. A try
// may take seconds (the daemon's answer, the portal's), which the main thread does not wait
// through; and a script on virtual time waits for the camera in real time while the run
// loop's clock stands still, so a run-loop timer would never come due then. The connection
// that has the node goes to the main run loop through the mailbox's `connected`.
struct CameraSourcePipeWire::Reconnector {
    Reconnector(std::string name, std::shared_ptr<Mailbox> mailbox)
        : name_(std::move(name))
        , mailbox_(std::move(mailbox))
        , thread_([this] { work(); })
    {
    }

    // Waits for a try under way to end.
    ~Reconnector()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    Reconnector(const Reconnector&) = delete;
    Reconnector& operator=(const Reconnector&) = delete;

private:
    void work()
    {
        pthread_setname_np(pthread_self(), "camera reconnect");
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; }))
                    return;
            }
            auto connection = Connection::connect();
            if (!connection)
                continue;
            auto cameras = (*connection)->list(false);
            if (std::none_of(cameras.begin(), cameras.end(),
                    [&](const PipeWireCameraInfo& camera) { return camera.name == name_; }))
                continue;
            kit::RunLoop::main().post(
                [mailbox = mailbox_, found = std::shared_ptr<Connection>(connection.releaseValue())] {
                    if (auto connected = mailbox->connected)
                        connected(found);
                });
            return;
        }
    }

    const std::string name_;
    const std::shared_ptr<Mailbox> mailbox_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ { false }; // guarded by mutex_
    std::thread thread_;
};

// Converts a stream's frames on a thread of its own, the newest first: the stream only
// copies each frame out of its buffer (and gives the buffer back), so it never holds the
// thread loop's lock, nor a buffer, through a conversion.
class FrameConverter {
public:
    using Publish = std::function<void(kit::ImageRef)>;

    FrameConverter(std::string label, Publish publish)
        : label_(std::move(label))
        , publish_(std::move(publish))
        , thread_([this] { work(); })
    {
    }

    ~FrameConverter()
    {
        {
            kit::MutexLocker lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Copies the frame's planes for conversion, replacing a frame not yet taken.
    void convert(CameraPixelFormat format, const CameraFrameData& frame)
    {
        {
            kit::MutexLocker lock(mutex_);
            size_t total = 0;
            for (size_t size : frame.sizes)
                total += size;
            pending_.bytes.resize(total);
            pending_.frame = frame;
            pending_.format = format;
            size_t at = 0;
            for (size_t i = 0; i < frame.planes.size(); ++i) {
                if (!frame.planes[i] || frame.sizes[i] == 0) {
                    pending_.frame.planes[i] = nullptr;
                    continue;
                }
                std::memcpy(pending_.bytes.data() + at, frame.planes[i], frame.sizes[i]);
                pending_.frame.planes[i] = pending_.bytes.data() + at;
                at += frame.sizes[i];
            }
            hasPending_ = true;
        }
        changed_.notify_all();
    }

    // When a frame was last converted (never: the clock's start).
    std::chrono::steady_clock::time_point lastConverted() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastConverted_.load()));
    }

private:
    struct Job {
        CameraPixelFormat format { CameraPixelFormat::BGRx };
        CameraFrameData frame;
        std::vector<uint8_t> bytes; // the planes point into it
    };

    void work()
    {
        pthread_setname_np(pthread_self(), "camera convert");
        Job job;
        unsigned unreadable = 0;
        for (;;) {
            mutex_.lock();
            while (!stopping_ && !hasPending_)
                changed_.wait(mutex_);
            if (stopping_) {
                mutex_.unlock();
                return;
            }
            // Swapped, not copied: the next frame is copied into this job's old bytes.
            std::swap(job, pending_);
            hasPending_ = false;
            mutex_.unlock();
            auto image = convertCameraFrame(job.format, job.frame);
            if (image) {
                lastConverted_ = std::chrono::steady_clock::now().time_since_epoch().count();
                publish_(image.releaseValue());
            } else if (++unreadable <= 3)
                kit::log(label_ + ": dropped a frame that cannot be read: " + image.error());
        }
    }

    const std::string label_;
    const Publish publish_;
    std::atomic<std::chrono::steady_clock::rep> lastConverted_ { 0 };
    kit::Mutex mutex_;
    std::condition_variable_any changed_;
    Job pending_ KIT_GUARDED_BY(mutex_);
    bool hasPending_ KIT_GUARDED_BY(mutex_) { false };
    bool stopping_ KIT_GUARDED_BY(mutex_) { false };
    std::thread thread_;
};

// One stream from the node: negotiates a format the camera reads (on the thread loop); its
// frames are copied out on PipeWire's data thread and converted by a FrameConverter.
struct CameraSourcePipeWire::Stream {
    Connection& connection;
    std::shared_ptr<Mailbox> mailbox;
    std::string label; // "camera NAME", for messages
    pw_stream* stream { nullptr };
    spa_hook listener {};
    // The thread loop's, once negotiated.
    std::optional<CameraPixelFormat> format;
    int width { 0 };
    int height { 0 };
    // The same for the process callback, which runs on PipeWire's data thread.
    struct Layout {
        std::optional<CameraPixelFormat> format;
        int width { 0 };
        int height { 0 };
    };
    kit::Mutex layoutMutex;
    Layout layout KIT_GUARDED_BY(layoutMutex);
    unsigned unreadable { 0 }; // the data thread's
    std::atomic<bool> failed { false };
    // A stream that only tries whether the node gives pictures again: its errors wait for the
    // watchdog, so that tries come no faster than one a stall.
    bool probe { false };
    bool linked { false }; // reached "streaming" at least once
    std::string error; // the stream's error, while a probe waits for the watchdog
    // When the stream was connected (its converter knows when it last gave a picture), and
    // the timer that watches it.
    std::chrono::steady_clock::time_point lastSign;
    spa_source* watchdog { nullptr };
    std::unique_ptr<FrameConverter> converter; // made with the stream, ended with it

    Stream(Connection& connection, std::shared_ptr<Mailbox> mailbox, std::string label)
        : connection(connection)
        , mailbox(std::move(mailbox))
        , label(std::move(label))
        , converter(std::make_unique<FrameConverter>(this->label,
              [mailbox = this->mailbox](kit::ImageRef image) { Mailbox::publish(mailbox, std::move(image)); }))
    {
    }

    // The lock is held.
    void destroy()
    {
        if (watchdog) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(connection.loop), watchdog);
            watchdog = nullptr;
        }
        if (!stream)
            return;
        spa_hook_remove(&listener);
        pw_stream_disconnect(stream);
        pw_stream_destroy(stream);
        stream = nullptr;
    }

    void fail(const std::string& what)
    {
        if (failed.exchange(true))
            return;
        Mailbox::reportFailure(mailbox, label + ": " + what);
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
    {
        auto& self = *static_cast<Stream*>(data);
        kit::log(self.label + ": stream " + pw_stream_state_as_string(state));
        if (state == PW_STREAM_STATE_STREAMING)
            self.linked = true;
        if (state == PW_STREAM_STATE_ERROR) {
            std::string what = std::string("the stream failed (") + (error ? error : "no reason given") + ")";
            if (self.probe)
                self.error = std::move(what);
            else
                self.fail(what);
        }
    }

    // Once a second: a stream without a frame for stallSeconds has lost its camera.
    static void onWatchdog(void* data, uint64_t)
    {
        auto& self = *static_cast<Stream*>(data);
        const auto sign = std::max(self.lastSign, self.converter->lastConverted());
        if (self.failed || std::chrono::steady_clock::now() - sign < std::chrono::seconds(stallSeconds))
            return;
        const std::string seconds = std::to_string(stallSeconds) + " seconds";
        if (!self.error.empty())
            self.fail(self.error);
        else if (self.linked)
            self.fail("no frame for " + seconds);
        else
            self.fail("the stream was not linked to the camera in " + seconds
                + " (is a session manager, WirePlumber, running?)");
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto& self = *static_cast<Stream*>(data);
        if (id != SPA_PARAM_Format || !param)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video)
            return;
        self.format.reset();
        self.publishLayout();
        if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
            spa_video_info_raw raw {};
            if (spa_format_video_raw_parse(param, &raw) < 0)
                return;
            self.format = formatForSpa(raw.format);
            self.width = int(raw.size.width);
            self.height = int(raw.size.height);
            if (!self.format) {
                self.fail("PipeWire chose the format " + spaFormatName(raw.format) + ", which the camera cannot read");
                return;
            }
        } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
            spa_video_info_mjpg mjpg {};
            if (spa_format_video_mjpg_parse(param, &mjpg) < 0)
                return;
            self.format = CameraPixelFormat::MJPG;
            self.width = int(mjpg.size.width);
            self.height = int(mjpg.size.height);
        } else
            return;
        kit::log(self.label + ": " + std::string(cameraPixelFormatName(*self.format)) + " " + std::to_string(self.width)
            + "x" + std::to_string(self.height));
        self.publishLayout();
        uint8_t buffer[256];
        spa_pod_builder builder {};
        spa_pod_builder_init(&builder, buffer, sizeof buffer);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers,
            SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))));
        pw_stream_update_params(self.stream, params, 1);
    }

    void publishLayout()
    {
        kit::MutexLocker lock(layoutMutex);
        layout = { format, width, height };
    }

    // The frame's planes: one block in the standard layout, or (libcamera) a data a plane.
    static std::optional<CameraFrameData> frameData(const spa_buffer& buffer, const Layout& layout)
    {
        auto plane = [&](uint32_t i, const uint8_t** data, size_t* size, size_t* stride) {
            const spa_data& d = buffer.datas[i];
            if (!d.data || !d.chunk)
                return false;
            size_t offset = std::min<size_t>(d.chunk->offset, d.maxsize);
            *data = static_cast<const uint8_t*>(d.data) + offset;
            *size = std::min<size_t>(d.chunk->size, d.maxsize - offset);
            *stride = d.chunk->stride > 0 ? size_t(d.chunk->stride) : 0;
            return (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
        };
        if (buffer.n_datas == 0)
            return std::nullopt;
        const uint8_t* data = nullptr;
        size_t size = 0, stride = 0;
        if (!plane(0, &data, &size, &stride))
            return std::nullopt;
        CameraFrameData frame = standardPlanes(*layout.format, layout.width, layout.height, data, size, stride);
        for (uint32_t i = 1; i < std::min<uint32_t>(buffer.n_datas, 3); ++i) {
            if (!plane(i, &data, &size, &stride))
                return std::nullopt;
            frame.planes[i] = data;
            frame.sizes[i] = size;
            if (stride)
                frame.bytesPerRow[i] = stride;
        }
        return frame;
    }

    static void onProcess(void* data)
    {
        auto& self = *static_cast<Stream*>(data);
        // The newest buffer only; older ones go straight back.
        pw_buffer* newest = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(self.stream)) {
            if (newest)
                pw_stream_queue_buffer(self.stream, newest);
            newest = next;
        }
        if (!newest)
            return;
        Layout now;
        {
            kit::MutexLocker lock(self.layoutMutex);
            now = self.layout;
        }
        if (now.format && now.width > 0 && now.height > 0 && !self.failed) {
            if (auto frame = frameData(*newest->buffer, now)) {
                self.converter->convert(*now.format, *frame);
            } else if (++self.unreadable <= 3)
                kit::log(self.label + ": dropped a frame without data");
        }
        // The buffer goes back at once, its frame copied, within the graph's cycle (the
        // callback runs on PipeWire's data thread, in the cycle). A camera that drives the
        // graph (a GStreamer pipeline's sink, some devices) gets back one buffer a cycle, and
        // starts a cycle only with a free buffer: buffers returned later, after a slow
        // conversion or a late thread on a loaded machine, pile up unreturned until it has
        // none, and its stream stops for good.
        pw_stream_queue_buffer(self.stream, newest);
    }

    // Creates and connects the stream to the node; the lock is held.
    kit::Result<void> connect(const PipeWireCameraInfo& node)
    {
        static const pw_stream_events events = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = onStateChanged;
            e.param_changed = onParamChanged;
            e.process = onProcess;
            return e;
        }();
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
            PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT,
            node.serial.empty() ? node.name.c_str() : node.serial.c_str(), nullptr);
        stream = pw_stream_new(connection.core, "Lumivane camera", props);
        if (!stream)
            return kit::makeError(label + ": cannot make a stream (" + std::strerror(errno) + ")");
        pw_stream_add_listener(stream, &listener, &events, this);

        uint8_t buffer[1024];
        spa_pod_builder builder {};
        spa_pod_builder_init(&builder, buffer, sizeof buffer);
        spa_rectangle preferred { uint32_t(preferredWidth), uint32_t(preferredHeight) }, smallest { 1, 1 },
            largest { 8192, 8192 };
        spa_fraction rate { 30, 1 }, slowest { 0, 1 }, fastest { 1000, 1 };
        const spa_pod* params[2];
        spa_pod_frame object {}, choice {};
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
        spa_pod_builder_id(&builder, rawFormats[0].spa);
        for (const auto& entry : rawFormats)
            spa_pod_builder_id(&builder, entry.spa);
        spa_pod_builder_pop(&builder, &choice);
        spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size,
            SPA_POD_CHOICE_RANGE_Rectangle(&preferred, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
            SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest), 0);
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&preferred, &smallest, &largest),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
        auto flags = pw_stream_flags(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        int result = pw_stream_connect(stream, PW_DIRECTION_INPUT, node.id, flags, params, 2);
        if (result < 0) {
            destroy();
            return kit::makeError(label + ": cannot connect a stream (" + spa_strerror(result) + ")");
        }
        lastSign = std::chrono::steady_clock::now();
        pw_loop* loop = pw_thread_loop_get_loop(connection.loop);
        watchdog = pw_loop_add_timer(loop, onWatchdog, this);
        if (watchdog) {
            timespec second { 1, 0 };
            pw_loop_update_timer(loop, watchdog, &second, &second, false);
        }
        return {};
    }
};

kit::Result<std::unique_ptr<CameraSourcePipeWire>> CameraSourcePipeWire::open(
    const std::string& node, bool* refusedInPortal)
{
    if (refusedInPortal)
        *refusedInPortal = false;
    auto connection = Connection::connect(refusedInPortal);
    if (!connection)
        return kit::makeError(connection.error());
    auto cameras = (*connection)->list(true);
    if (cameras.empty())
        return kit::makeError("PipeWire: " + (*connection)->via + " offers no camera");
    auto chosen = cameras.begin();
    if (!node.empty()) {
        chosen = std::find_if(cameras.begin(), cameras.end(),
            [&](const PipeWireCameraInfo& camera) { return camera.name == node || std::to_string(camera.id) == node; });
        if (chosen == cameras.end())
            return kit::makeError("PipeWire: no camera named " + node + " (--list-cameras lists them)");
    } else {
        // The first camera that can be read; the others are passed over, with the reason.
        chosen = std::find_if(cameras.begin(), cameras.end(),
            [](const PipeWireCameraInfo& camera) { return pipeWireUnreadableReason(camera).empty(); });
        for (auto passed = cameras.begin(); passed != chosen; ++passed)
            kit::log(
                "camera: passing over the PipeWire camera " + passed->name + ": " + pipeWireUnreadableReason(*passed));
        if (chosen == cameras.end())
            return kit::makeError("PipeWire: " + (*connection)->via + " offers no camera the program can read");
    }
    if (auto reason = pipeWireUnreadableReason(*chosen); !reason.empty())
        return kit::makeError("PipeWire: the camera " + chosen->name + " cannot be used: " + reason);
    kit::log(
        "camera: PipeWire camera " + chosen->name + " (" + chosen->description + ") through " + (*connection)->via);
    return std::unique_ptr<CameraSourcePipeWire>(new CameraSourcePipeWire(connection.releaseValue(), *chosen));
}

CameraSourcePipeWire::CameraSourcePipeWire(std::shared_ptr<Connection> connection, PipeWireCameraInfo node)
    : connection_(std::move(connection))
    , node_(std::move(node))
{
}

CameraSourcePipeWire::~CameraSourcePipeWire()
{
    stop();
}

std::string CameraSourcePipeWire::description() const
{
    if (node_.description == node_.name)
        return "PipeWire camera " + node_.name;
    return "PipeWire camera " + node_.name + " (" + node_.description + ")";
}

std::string CameraSourcePipeWire::makeName() const
{
    return node_.description;
}

std::string CameraSourcePipeWire::modelName() const
{
    return node_.description;
}

std::string CameraSourcePipeWire::identity() const
{
    // The id: names need not be unique (every GStreamer client is "gst-launch-1.0").
    return "pipewire:" + std::to_string(node_.id);
}

// The node of node_'s name: the same id if it is still there, else the first of that name
// (it may have come back under another id); null when there is none. The lock is held.
const PipeWireCameraInfo* CameraSourcePipeWire::findNode() const
{
    const auto& nodes = connection_->nodes;
    auto found = nodes.find(node_.id);
    if (found == nodes.end() || found->second.name != node_.name)
        found = std::find_if(
            nodes.begin(), nodes.end(), [&](const auto& entry) { return entry.second.name == node_.name; });
    return found == nodes.end() ? nullptr : &found->second;
}

kit::Result<void> CameraSourcePipeWire::start(FrameHandler onFrame, FailureHandler onFailure)
{
    if (stream_)
        return {};
    // A stream that proved the camera's return goes on as the camera's stream.
    auto probe = std::move(probe_);
    stop();
    auto mailbox = probe ? probe->mailbox : std::make_shared<Mailbox>();
    mailbox->deliver = [this, onFrame = std::move(onFrame)](kit::ImageRef frame) {
        frame_ = std::move(frame);
        if (onFrame)
            onFrame();
    };
    mailbox->fail = [this, onFailure = std::move(onFailure)](const std::string& message) {
        frame_ = nullptr;
        if (onFailure)
            onFailure(message);
    };
    Connection::Lock lock(connection_->loop);
    if (probe && (probe->failed || connection_->broken)) {
        probe->destroy();
        probe.reset();
    }
    if (connection_->broken)
        return kit::makeError(description() + ": " + connection_->via + " is gone");
    std::unique_ptr<Stream> stream;
    if (probe) {
        probe->probe = false;
        stream = std::move(probe);
    } else {
        const PipeWireCameraInfo* found = findNode();
        if (!found)
            return kit::makeError(description() + ": the camera is gone");
        node_.id = found->id;
        node_.serial = found->serial;
        stream = std::make_unique<Stream>(*connection_, mailbox, description());
        auto connected = stream->connect(node_);
        if (!connected)
            return connected;
    }
    Stream* streaming = stream.get();
    connection_->nodeRemoved = [streaming, id = node_.id](uint32_t removed) {
        if (removed == id)
            streaming->fail("the camera is gone");
    };
    connection_->lost = [streaming, via = connection_->via] { streaming->fail(via + " is gone"); };
    connection_->nodeAdded = nullptr;
    stream_ = std::move(stream);
    return {};
}

void CameraSourcePipeWire::stop()
{
    reconnector_.reset();
    if (watch_) {
        watch_->returned = nullptr;
        watch_->reconnect = nullptr;
        watch_->probe = nullptr;
        watch_->connected = nullptr;
        watch_.reset();
    }
    if (!connection_)
        return;
    Connection::Lock lock(connection_->loop);
    connection_->nodeRemoved = nullptr;
    connection_->nodeAdded = nullptr;
    connection_->lost = nullptr;
    for (auto* stream : { &stream_, &probe_ }) {
        if (!*stream)
            continue;
        (*stream)->mailbox->deliver = nullptr;
        (*stream)->mailbox->fail = nullptr;
        (*stream)->destroy();
        stream->reset();
    }
    frame_ = nullptr;
}

void CameraSourcePipeWire::watchForReturn(std::function<void()> returned)
{
    stop();
    watch_ = std::make_shared<Mailbox>();
    watch_->returned = std::move(returned);
    watch_->reconnect = [this] { reconnectUntilReturned(); };
    watch_->probe = [this] { probeForReturn(); };
    {
        Connection::Lock lock(connection_->loop);
        if (!connection_->broken) {
            // Back means giving pictures again: a node that is there (or comes) is tried
            // with a stream, and the camera is back at that stream's first frame.
            connection_->nodeAdded = [mailbox = watch_, name = node_.name](const PipeWireCameraInfo& added) {
                if (added.name == name)
                    Mailbox::requestProbe(mailbox);
            };
            // The daemon may end meanwhile: then connecting again takes over.
            connection_->lost = [mailbox = watch_] {
                kit::RunLoop::main().post([mailbox] {
                    if (mailbox->reconnect)
                        mailbox->reconnect();
                });
            };
            if (findNode())
                Mailbox::requestProbe(watch_);
            return;
        }
    }
    reconnectUntilReturned();
}

void CameraSourcePipeWire::probeForReturn()
{
    if (!watch_ || probe_)
        return;
    Connection::Lock lock(connection_->loop);
    if (connection_->broken)
        return;
    const PipeWireCameraInfo* found = findNode();
    if (!found)
        return;
    node_.id = found->id;
    node_.serial = found->serial;
    auto mailbox = std::make_shared<Mailbox>();
    mailbox->deliver = [this](kit::ImageRef frame) {
        frame_ = std::move(frame);
        if (watch_)
            Mailbox::reportReturn(watch_);
    };
    mailbox->fail = [this](const std::string& message) { probeFailed(message); };
    auto probe = std::make_unique<Stream>(*connection_, mailbox, description());
    probe->probe = true;
    if (auto connected = probe->connect(node_); !connected) {
        kit::log(connected.error());
        return;
    }
    Stream* probing = probe.get();
    connection_->nodeRemoved = [probing, id = node_.id](uint32_t removed) {
        if (removed == id)
            probing->fail("the camera is gone");
    };
    probe_ = std::move(probe);
}

void CameraSourcePipeWire::probeFailed(const std::string& message)
{
    if (!probe_)
        return;
    if (!probeFailureLogged_) {
        kit::log(message + "; trying a new stream every " + std::to_string(stallSeconds)
            + " seconds while the camera is there");
        probeFailureLogged_ = true;
    }
    {
        Connection::Lock lock(connection_->loop);
        connection_->nodeRemoved = nullptr;
        probe_->destroy();
    }
    probe_.reset();
    // The watchdog paced this: a fresh stream at once, if the node is still there.
    probeForReturn();
}

void CameraSourcePipeWire::reconnectUntilReturned()
{
    if (reconnector_ || !watch_)
        return;
    watch_->connected = [this](std::shared_ptr<Connection> connection) { adoptConnection(std::move(connection)); };
    reconnector_ = std::make_unique<Reconnector>(node_.name, watch_);
}

void CameraSourcePipeWire::adoptConnection(std::shared_ptr<Connection> connection)
{
    reconnector_.reset(); // it has posted its connection and is done
    {
        Connection::Lock lock(connection_->loop);
        connection_->nodeAdded = nullptr;
        connection_->nodeRemoved = nullptr;
        connection_->lost = nullptr;
        if (probe_) {
            probe_->mailbox->deliver = nullptr;
            probe_->mailbox->fail = nullptr;
            probe_->destroy();
        }
    }
    probe_.reset();
    connection_ = std::move(connection);
    // On the new connection the watch starts again, and finds the node there.
    if (auto watch = watch_; watch) {
        auto returned = std::exchange(watch->returned, nullptr);
        watchForReturn(std::move(returned));
    }
}

kit::ImageRef CameraSourcePipeWire::currentFrame(int width, int height)
{
    return fitFrame(frame_, width, height);
}

CameraSource::FrameJob CameraSourcePipeWire::frameJob(int width, int height)
{
    // The frame is immutable: scaling it may happen anywhere.
    return [frame = frame_, width, height] { return fitFrame(frame, width, height); };
}

}
