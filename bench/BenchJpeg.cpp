// JPEG encode/decode costs, each reported as a ratio to one bare TurboJPEG encode of a
// 1600×1200 frame of a real photo (quality 75, 4:2:0, BGRX input, preallocated buffer).
// The frame is the centre 1600×1200 of a photo from the mate-backgrounds package
// (tools/setup --bench installs it); without it every benchmark is skipped with a message.
//
// By default it runs 5 interleaved repetitions; --benchmark_* flags override that.

#include "kit/imageio/JpegDecoder.h"
#include "kit/imageio/JpegWriterTurbo.h"

#include "BenchPhoto.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* baselineName = "BM_BareTurboEncode_1600x1200";
constexpr size_t frameBytes = 1600 * 1200 * 4; // 7.68 MB.

struct Frame {
    int width { 0 };
    int height { 0 };
    std::vector<uint8_t> pixels; // BGRX, packed rows.
    const uint8_t* data() const { return pixels.data(); }
    int bytesPerRow() const { return width * 4; }
};

// Bilinear, made once: the scaled frames keep the photo's detail.
Frame scaled(const Frame& source, int width, int height)
{
    Frame out { width, height, std::vector<uint8_t>(size_t(width) * height * 4) };
    for (int y = 0; y < height; ++y) {
        double sy = (y + 0.5) * source.height / height - 0.5;
        int y0 = std::clamp(int(sy), 0, source.height - 1);
        int y1 = std::min(y0 + 1, source.height - 1);
        double fy = std::clamp(sy - y0, 0.0, 1.0);
        for (int x = 0; x < width; ++x) {
            double sx = (x + 0.5) * source.width / width - 0.5;
            int x0 = std::clamp(int(sx), 0, source.width - 1);
            int x1 = std::min(x0 + 1, source.width - 1);
            double fx = std::clamp(sx - x0, 0.0, 1.0);
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int px, int py) {
                    return double(source.pixels[(size_t(py) * source.width + px) * 4 + c]);
                };
                double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                out.pixels[(size_t(y) * width + x) * 4 + c] = uint8_t(top * (1 - fy) + bottom * fy + 0.5);
            }
        }
    }
    return out;
}

struct Frames {
    std::string problem; // Why the frames are missing, if they are.
    Frame full, medium, small;
    std::vector<uint8_t> fullJpeg; // The full frame encoded as the baseline encodes it.
};

const Frames& frames()
{
    static const Frames loaded = [] {
        Frames f;
        auto photo = bench::loadPhotoFrame();
        if (!photo) {
            f.problem = photo.error();
            return f;
        }
        const uint8_t* pixels = (*photo)->data();
        f.full = { 1600, 1200, std::vector<uint8_t>(pixels, pixels + frameBytes) };
        f.medium = scaled(f.full, 1280, 960);
        f.small = scaled(f.full, 960, 720);
        auto jpeg = kit::encodeJpeg(
            *kit::Image::copy(1600, 1200, 1600 * 4, kit::PixelFormat::BGRX, f.full.data()), nullptr);
        if (!jpeg) {
            f.problem = jpeg.error();
            return f;
        }
        f.fullJpeg = jpeg.releaseValue();
        return f;
    }();
    return loaded;
}

bool skipWithoutFrames(benchmark::State& state)
{
    if (frames().problem.empty())
        return false;
    state.SkipWithError(frames().problem.c_str());
    return true;
}

void bareEncode(benchmark::State& state, const Frame& frame)
{
    bench::bareTurboEncode(state, frame.data(), frame.width, frame.height, frame.bytesPerRow());
}

void BM_BareTurboEncode_1600x1200(benchmark::State& state)
{
    if (!skipWithoutFrames(state))
        bareEncode(state, frames().full);
}

void BM_BareTurboEncode_1280x960(benchmark::State& state)
{
    if (!skipWithoutFrames(state))
        bareEncode(state, frames().medium);
}

void BM_BareTurboEncode_960x720(benchmark::State& state)
{
    if (!skipWithoutFrames(state))
        bareEncode(state, frames().small);
}

void BM_BareTurboDecode_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    const std::vector<uint8_t>& jpeg = frames().fullJpeg;
    std::vector<uint8_t> pixels(frameBytes);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), 1600, 1600 * 4, 1200, TJPF_BGRX, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    tjDestroy(handle);
}

const kit::ImageProperties& shotProperties()
{
    static const kit::ImageProperties properties { 1600, 1200, 6,
        kit::GpsProperties { 48.8583701, 2.2944813, "N", "E" } };
    return properties;
}

// The kit's per-thread encoder, EXIF and GPS included, returning a fresh vector each time.
void BM_KitEncodeJpegExifGps_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    kit::ImageRef image = kit::Image::copy(1600, 1200, 1600 * 4, kit::PixelFormat::BGRX, frames().full.data());
    for (auto _ : state) {
        auto jpeg = kit::encodeJpeg(*image, &shotProperties());
        if (!jpeg) {
            state.SkipWithError(jpeg.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(jpeg->data());
    }
}

// The same through one JpegEncoder into a vector whose capacity is reused.
void BM_KitJpegEncoderReusedVector_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    kit::ImageRef image = kit::Image::copy(1600, 1200, 1600 * 4, kit::PixelFormat::BGRX, frames().full.data());
    kit::JpegEncoder encoder;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (auto result = encoder.encode(*image, &shotProperties(), kit::defaultJpegQuality, out); !result) {
            state.SkipWithError(result.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// One pass over a frame's worth of memory, both buffers already mapped.
void BM_Memcpy_7_68MB(benchmark::State& state)
{
    std::vector<uint8_t> source(frameBytes, 0x5A), target(frameBytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), frameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

// Fresh pages every time: mmap directly, since malloc would keep and reuse a freed block
// of this size once its threshold adapts.
void BM_FirstTouch_7_68MB(benchmark::State& state)
{
    for (auto _ : state) {
        void* memory = mmap(nullptr, frameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        std::memset(memory, 0x5A, frameBytes);
        benchmark::DoNotOptimize(memory);
        benchmark::ClobberMemory();
        munmap(memory, frameBytes);
    }
}

BENCHMARK(BM_BareTurboEncode_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTurboEncode_1280x960)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTurboEncode_960x720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTurboDecode_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitEncodeJpegExifGps_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitJpegEncoderReusedVector_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_7_68MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTouch_7_68MB)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    if (!bench::initialize(argc, argv))
        return 1;
    bench::RatioReporter reporter(baselineName,
        { "BM_BareTurboEncode_1600x1200", "BM_BareTurboEncode_1280x960", "BM_BareTurboEncode_960x720",
            "BM_BareTurboDecode_1600x1200", "BM_KitEncodeJpegExifGps_1600x1200",
            "BM_KitJpegEncoderReusedVector_1600x1200", "BM_Memcpy_7_68MB", "BM_FirstTouch_7_68MB" });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
