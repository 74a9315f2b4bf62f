// A camera node for the PipeWire tests that offers raw sensor data only, as PipeWire 0.3
// describes a V4L2 sensor's: video/bayer of one size, with no format (so no colour order).
// It gives no frame: nothing can be set to that format. Runs until SIGTERM or SIGINT.
//
//   test_bayer_node NAME DESCRIPTION WIDTH HEIGHT

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void quit(void* loop, int)
{
    pw_main_loop_quit(static_cast<pw_main_loop*>(loop));
}

}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s NAME DESCRIPTION WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGTERM, quit, loop);
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGINT, quit, loop);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Source",
        PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, argv[1],
        PW_KEY_NODE_DESCRIPTION, argv[2], nullptr);
    static const pw_stream_events events = [] {
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        return e;
    }();
    pw_stream* stream = pw_stream_new_simple(pw_main_loop_get_loop(loop), "bayer-sensor", props, &events, nullptr);
    if (!stream) {
        std::fprintf(stderr, "cannot make a stream\n");
        return 1;
    }
    uint8_t buffer[512];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    spa_rectangle size { uint32_t(std::atoi(argv[3])), uint32_t(std::atoi(argv[4])) };
    spa_fraction rate { 15, 1 };
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_bayer),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    if (int result = pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        result < 0) {
        std::fprintf(stderr, "cannot connect the stream (%d)\n", result);
        return 1;
    }
    pw_main_loop_run(loop);
    pw_stream_destroy(stream);
    pw_main_loop_destroy(loop);
    pw_deinit();
    return 0;
}
