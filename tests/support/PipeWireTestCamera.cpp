// A camera node for the PipeWire tests, timed as a device's: while a stream takes its
// pictures it gives a flat colour at 15 frames a second, and while none does it gives nothing
// and holds no buffer back (the camera is paused). FORMAT "bayer" offers raw sensor data only,
// as PipeWire 0.3 describes a V4L2 sensor's: video/bayer with no format (so no colour order);
// nothing can be set to that, so it gives no frame. Runs until SIGTERM or SIGINT.
//
//   test_camera_node NAME DESCRIPTION FORMAT WIDTH HEIGHT R G B
//
// FORMAT: YUY2, NV12, I420, RGBx or bayer.

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The state the stream, timer and signal callbacks work on, handed to them as their data pointer.
// They all run on the main loop, as the stream does not ask for real-time processing, so no lock
// is needed. main() creates and destroys the loop and the stream.
struct Camera {
    pw_main_loop* loop { nullptr };
    pw_stream* stream { nullptr };
    spa_source* timer { nullptr };
    // The name as given on the command line; the size and fill functions compare it directly.
    std::string format;
    uint32_t width { 0 };
    uint32_t height { 0 };
    int r { 0 }, g { 0 }, b { 0 };
    // Set by onStateChanged() and read by onTick(), which triggers no cycle while it is false.
    bool streaming { false };
};

uint32_t spaFormat(const std::string& name)
{
    if (name == "YUY2")
        return SPA_VIDEO_FORMAT_YUY2;
    if (name == "NV12")
        return SPA_VIDEO_FORMAT_NV12;
    if (name == "I420")
        return SPA_VIDEO_FORMAT_I420;
    if (name == "RGBx")
        return SPA_VIDEO_FORMAT_RGBx;
    // "bayer" ends here too, so main() has to let it through before it treats this value as an
    // error.
    return SPA_VIDEO_FORMAT_UNKNOWN;
}

// Bytes a row of the first plane, and of the whole frame.
size_t stride(const Camera& camera)
{
    // YUY2 stores two pixels in four bytes, so a row of 640 takes 1280.
    if (camera.format == "YUY2")
        return camera.width * 2;
    if (camera.format == "RGBx")
        return camera.width * 4;
    // NV12 and I420 have one brightness byte a pixel in the first plane.
    return camera.width;
}

size_t frameSize(const Camera& camera)
{
    // For NV12 at 640 × 480 this is 307200, and the two colour parts add 2 × 320 × 240, giving
    // 460800. Halves are rounded up so that an odd last row or column still has its colour sample.
    size_t first = stride(camera) * camera.height;
    if (camera.format == "NV12" || camera.format == "I420")
        return first + 2 * ((camera.width + 1) / 2) * ((camera.height + 1) / 2);
    return first;
}

// BT.601 limited range, as cameras give it.
void toYuv(const Camera& c, uint8_t* y, uint8_t* u, uint8_t* v)
{
    // Adding 0.5 before the cast rounds to the nearest value, since the cast cuts the fraction
    // off. Pure red (255, 0, 0) gives y 81, u 90 and v 240; white gives y 235.
    auto clamp = [](double value) { return uint8_t(std::clamp(value + 0.5, 0.0, 255.0)); };
    *y = clamp(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255);
    *u = clamp(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255);
    *v = clamp(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255);
}

// Writes frameSize() bytes with no padding between rows, so the caller must have checked that the
// buffer is that large. Its layouts must agree with stride() and frameSize().
void fill(const Camera& c, uint8_t* data)
{
    uint8_t y, u, v;
    toYuv(c, &y, &u, &v);
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    const size_t pixels = size_t(c.width) * c.height;
    const size_t chroma = size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
    if (c.format == "RGBx") {
        for (size_t i = 0; i < pixels; ++i) {
            data[4 * i] = uint8_t(c.r);
            data[4 * i + 1] = uint8_t(c.g);
            data[4 * i + 2] = uint8_t(c.b);
            data[4 * i + 3] = 255;
        }
    } else if (c.format == "YUY2") {
        // Each step writes two pixels, which have their own brightness but share one u and one v.
        for (size_t i = 0; i < pixels / 2; ++i) {
            data[4 * i] = y;
            data[4 * i + 1] = u;
            data[4 * i + 2] = y;
            data[4 * i + 3] = v;
        }
    } else if (c.format == "NV12") {
        std::memset(data, y, pixels);
        // NV12 has one colour plane with u and v in turn, right after the brightness plane.
        for (size_t i = 0; i < chroma; ++i) {
            data[pixels + 2 * i] = u;
            data[pixels + 2 * i + 1] = v;
        }
    } else if (c.format == "I420") {
        std::memset(data, y, pixels);
        // I420 has the same number of colour bytes, but all of u comes before all of v.
        std::memset(data + pixels, u, chroma);
        std::memset(data + pixels + chroma, v, chroma);
    }
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    // Any other state, such as paused or error, clears the flag, so the ticks stop making frames.
    static_cast<Camera*>(data)->streaming = state == PW_STREAM_STATE_STREAMING;
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto& camera = *static_cast<Camera*>(data);
    // Other parameters arrive here as well, and a null one means that the format was cleared;
    // neither calls for buffers. The chosen format is not read, because the node offers a single
    // one and Camera already holds it.
    if (id != SPA_PARAM_Format || !param)
        return;
    uint8_t buffer[256];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* params[1];
    // Asks for four buffers, with two to eight accepted. One block is enough even for NV12 and
    // I420, as their planes lie one after another in it. The data type is a mask with one bit for
    // each kind of memory that will do.
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(int(frameSize(camera))), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(int(stride(camera))),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(camera.stream, params, 1);
}

// A cycle of the graph: the next frame, when there is a free buffer.
void onProcess(void* data)
{
    auto& camera = *static_cast<Camera*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(camera.stream);
    // With no free buffer this frame is dropped, and the next tick tries again.
    if (!buffer)
        return;
    spa_data& d = buffer->buffer->datas[0];
    // A buffer that is not mapped or is too small is not written to, but is still queued below, so
    // it goes back to the stream and is not lost.
    if (d.data && d.maxsize >= frameSize(camera)) {
        fill(camera, static_cast<uint8_t*>(d.data));
        d.chunk->offset = 0;
        d.chunk->size = uint32_t(frameSize(camera));
        d.chunk->stride = int32_t(stride(camera));
    }
    pw_stream_queue_buffer(camera.stream, buffer);
}

// The camera's frame clock: a cycle each tick while a stream takes the pictures.
void onTick(void* data, uint64_t)
{
    auto& camera = *static_cast<Camera*>(data);
    // The stream is the driver of its graph, so this call starts the cycle in which onProcess()
    // runs. The timer itself keeps ticking while the camera is paused.
    if (camera.streaming)
        pw_stream_trigger_process(camera.stream);
}

void quit(void* loop, int)
{
    // Called from the loop and not inside the signal handler, so an ordinary PipeWire call is
    // allowed here.
    pw_main_loop_quit(static_cast<pw_main_loop*>(loop));
}

}

int main(int argc, char** argv)
{
    // Eight arguments and the program's name. Wrong arguments exit with 2, a stream that cannot be
    // made or connected with 1.
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s NAME DESCRIPTION FORMAT WIDTH HEIGHT R G B\n", argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    Camera camera;
    camera.format = argv[3];
    camera.width = uint32_t(std::atoi(argv[4]));
    camera.height = uint32_t(std::atoi(argv[5]));
    camera.r = std::atoi(argv[6]);
    camera.g = std::atoi(argv[7]);
    camera.b = std::atoi(argv[8]);
    const bool bayer = camera.format == "bayer";
    if (!bayer && spaFormat(camera.format) == SPA_VIDEO_FORMAT_UNKNOWN) {
        std::fprintf(stderr, "unknown format %s\n", argv[3]);
        return 2;
    }
    camera.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(camera.loop);
    pw_loop_add_signal(loop, SIGTERM, quit, camera.loop);
    pw_loop_add_signal(loop, SIGINT, quit, camera.loop);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Source",
        PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, argv[1],
        PW_KEY_NODE_DESCRIPTION, argv[2], nullptr);
    // The stream keeps a pointer to this table, so it is static. Callbacks that are not set stay
    // null and are not called.
    static const pw_stream_events events = [] {
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.param_changed = onParamChanged;
        e.process = onProcess;
        return e;
    }();
    // The stream takes over the properties, so they are not freed here. It also keeps the address
    // of camera, which outlives it because the stream is destroyed before main() returns.
    camera.stream = pw_stream_new_simple(loop, argv[1], props, &events, &camera);
    if (!camera.stream) {
        std::fprintf(stderr, "cannot make a stream\n");
        return 1;
    }
    // The format offer is built inside this array, so it must stay in place until the stream is
    // connected.
    uint8_t buffer[512];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    spa_rectangle size { camera.width, camera.height };
    // The rate offered must match the timer's interval below.
    spa_fraction rate { 15, 1 };
    const spa_pod* params[1];
    if (bayer)
        params[0] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_bayer),
                SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    else
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format,
            SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(spaFormat(camera.format)),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    // The driver flag lets onTick() start cycles, and the mapping flag makes the buffers' data
    // pointers usable in onProcess(). Without the autoconnect flag, the node does not ask to be
    // linked to anything itself.
    if (int result = pw_stream_connect(camera.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        result < 0) {
        std::fprintf(stderr, "cannot connect the stream (%d)\n", result);
        return 1;
    }
    camera.timer = pw_loop_add_timer(loop, onTick, &camera);
    // 66,666,666 ns, just under 1/15 s. It serves as both the first delay and the repeat, counted
    // from now because the last argument below is false.
    timespec interval { 0, 1'000'000'000 / 15 };
    pw_loop_update_timer(loop, camera.timer, &interval, &interval, false);
    pw_main_loop_run(camera.loop);
    // The stream goes before the loop it is attached to.
    pw_stream_destroy(camera.stream);
    pw_main_loop_destroy(camera.loop);
    pw_deinit();
    return 0;
}
