// The cost of a shot — thumbnail and image file, rendered, encoded and written — of the
// colour filters and of the camera's preview, each reported as a ratio to one bare TurboJPEG
// encode of a 1600×1200 frame of a real photo (quality 75, 4:2:0, BGRX input, preallocated
// buffer), measured in the same run. The frame is the centre 1600×1200 of a photo from the
// mate-backgrounds package (tools/setup --bench installs it); without it every benchmark is
// skipped.
//
// Files go to a temporary folder under $LUMIVANE_BENCH_DIR (else /tmp) and are written as
// the camera roll writes them: atomically, synced. Before the benchmarks, a child process
// runs 30 shots through a queue bounded at 5 and reports its peak resident memory.
//
// By default it runs 5 interleaved repetitions; --benchmark_* flags override that.
// --code=avx2 makes the filters and the scaler skip the code written for AVX-512, so that
// an AVX-512 machine measures what a machine with AVX2 only runs; --code=portable skips
// all code written for particular processors. The versions the compiler makes of the
// portable loops are still picked by the processor at load time; configure with
// "-DCMAKE_CXX_FLAGS=-march=x86-64-v3 -DLUMIVANE_SINGLE_VERSION=1" to leave out their
// AVX-512 versions too. Run it under `taskset -c N` for the figures of one processor (the
// worker pool then starts no helper).

#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageScaling.h"
#include "kit/imageio/JpegDecoder.h"
#include "platform/CameraSource.h"
#include "processing/ColorFilters.h"
#include "processing/ImageRenderer.h"

#include "BenchPhoto.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr const char* baselineName = "BM_BareTurboEncode_1600x1200";
constexpr size_t frameBytes = 1600 * 1200 * 4;
constexpr size_t framePixels = 1600 * 1200;
// The preview's scaling code, as --code sets it.
kit::ScalingCode scalingCode = kit::ScalingCode::Best;

struct Frames {
    std::string problem; // Why the frames are missing, if they are.
    kit::ImageRef picture; // 1600×1200, packed rows
    kit::ImageRef preview; // 400×300, the picture drawn smaller through the kit
};

Frames loadFrames()
{
    Frames f;
    auto photo = bench::loadPhotoFrame();
    if (!photo) {
        f.problem = photo.error();
        return f;
    }
    f.picture = photo.releaseValue();
    auto context = kit::BitmapContext::create(400, 300, 1600, kit::PixelFormat::BGRX);
    context->drawImage(*f.picture, kit::Rect(0, 0, 400, 300));
    f.preview = context->makeImage();
    return f;
}

const Frames& frames()
{
    static const Frames loaded = loadFrames();
    return loaded;
}

bool skipWithoutFrames(benchmark::State& state)
{
    if (frames().problem.empty())
        return false;
    state.SkipWithError(frames().problem.c_str());
    return true;
}

// A folder for the written files, removed at exit.
struct OutputFolder {
    std::filesystem::path path;
    OutputFolder()
    {
        const char* base = std::getenv("LUMIVANE_BENCH_DIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumivane-benchshot-XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
        std::filesystem::create_directories(path / "DCIM" / ".MISC");
    }
    ~OutputFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& outputFolder()
{
    static OutputFolder folder;
    return folder.path;
}

void BM_BareTurboEncode_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    const kit::Image& frame = *frames().picture;
    bench::bareTurboEncode(state, frame.data(), 1600, 1200, frame.bytesPerRow());
}

// One shot as the processing thread makes it: the thumbnail (with the poster image), then
// the image file, each written atomically. The files of each shot are removed untimed.
void fullShot(benchmark::State& state, float zoom, int colorMode)
{
    if (skipWithoutFrames(state))
        return;
    const std::filesystem::path& folder = outputFolder();
    lumivane::ImageRenderer renderer({ folder.string(),
        [] {
            return std::optional(kit::GpsProperties { 48.8583701, 2.2944813, "N", "E" });
        },
        {} });
    int shot = 0;
    for (auto _ : state) {
        std::string number = std::to_string(shot++);
        std::filesystem::path thumbnail = folder / "DCIM" / ("THM_" + number + ".JPG");
        std::filesystem::path image = folder / "DCIM" / ("IMG_" + number + ".JPG");
        renderer.makeThumbnail(*frames().preview, thumbnail, zoom, colorMode, 1);
        renderer.makeImage(*frames().picture, image, 1, zoom, colorMode, 1);
        renderer.updatePosterImage();
        state.PauseTiming();
        if (!std::filesystem::exists(image) || !std::filesystem::exists(thumbnail)) {
            state.SkipWithError("the shot's files were not written");
            break;
        }
        std::filesystem::remove(image);
        std::filesystem::remove(thumbnail);
        state.ResumeTiming();
    }
}

void BM_FullShot_SepiaZoom2Large(benchmark::State& state)
{
    fullShot(state, 2.0f, 2);
}
void BM_FullShot_ColourZoom1Large(benchmark::State& state)
{
    fullShot(state, 1.0f, 0);
}

// The same with the scaler and filters kept on the calling thread (no parts side by side).
struct OneThread {
    OneThread() { lumivane::setSplitForTesting(1); }
    ~OneThread() { lumivane::setSplitForTesting(0); }
};

void BM_FullShot_SepiaZoom2Large_OneThread(benchmark::State& state)
{
    OneThread scope;
    fullShot(state, 2.0f, 2);
}

// The same shot in full colour: what the sepia shot costs more is the sepia's part of it.
void BM_FullShot_ColourZoom2Large_OneThread(benchmark::State& state)
{
    OneThread scope;
    fullShot(state, 2.0f, 0);
}

// The filters over the frame into a second buffer, both mapped already (the renderer's
// way: its buffers are kept from shot to shot).
template<typename Filter>
void filterRun(benchmark::State& state, Filter&& filter)
{
    if (skipWithoutFrames(state))
        return;
    std::vector<uint8_t> out(frameBytes, 0);
    for (auto _ : state) {
        filter(frames().picture->data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The floor of a filter over the frame: one plain copy of the same buffers.
void BM_Copy_1600x1200(benchmark::State& state)
{
    filterRun(state, [](const uint8_t* in, uint8_t* out) { std::memcpy(out, in, frameBytes); });
}

void BM_Sepia_1600x1200(benchmark::State& state)
{
    filterRun(state, [](const uint8_t* in, uint8_t* out) { lumivane::sephiaTransformInto(in, out, framePixels); });
}

// The sepia's own work without the memory traffic of a frame: the frame's number of pixels
// as passes over a sample of it that stays in the second-level cache, eight runs of 2048
// pixels from rows spread over the frame (64 KB in, 64 KB out). The output lies 1 KB off
// the input's place in a page, so that no load waits on a store to an address that looks
// alike.
void BM_SepiaInCache_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    constexpr size_t run = 2048, runs = 8, pixels = run * runs, bytes = pixels * 4;
    std::vector<uint8_t> storage(2 * bytes + 1024 + 64);
    uint8_t* in = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    uint8_t* out = in + bytes + 1024;
    const kit::Image& frame = *frames().picture;
    for (size_t i = 0; i < runs; ++i)
        std::memcpy(in + i * run * 4, frame.row(int((2 * i + 1) * 1200 / (2 * runs))), run * 4);
    for (auto _ : state) {
        for (size_t done = 0; done < framePixels; done += pixels)
            lumivane::sephiaTransformInto(in, out, std::min(pixels, framePixels - done));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// In place over a copy of the frame, as the renderer filters its context. The copy is
// renewed untimed before each pass: filtering sepia again and again would measure an image
// that has drifted far from a photo.
void BM_SepiaInPlace_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    std::vector<uint8_t> pixels(frameBytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(pixels.data(), frames().picture->data(), frameBytes);
        state.ResumeTiming();
        lumivane::sephiaTransformInto(pixels.data(), pixels.data(), framePixels);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

// The two sepia runs with everything on the calling thread, as on a busy machine.
void BM_Sepia_1600x1200_OneThread(benchmark::State& state)
{
    OneThread scope;
    BM_Sepia_1600x1200(state);
}

void BM_SepiaInPlace_1600x1200_OneThread(benchmark::State& state)
{
    OneThread scope;
    BM_SepiaInPlace_1600x1200(state);
}

void BM_Negative_1600x1200(benchmark::State& state)
{
    filterRun(state, [](const uint8_t* in, uint8_t* out) { lumivane::inverseTransformInto(in, out, framePixels); });
}

void BM_AccentRed_1600x1200(benchmark::State& state)
{
    filterRun(
        state, [](const uint8_t* in, uint8_t* out) { lumivane::singleColorFilterInto(in, out, framePixels, 1600, 0); });
}

void BM_AccentRed_1600x1200_OneThread(benchmark::State& state)
{
    OneThread scope;
    filterRun(
        state, [](const uint8_t* in, uint8_t* out) { lumivane::singleColorFilterInto(in, out, framePixels, 1600, 0); });
}

void BM_AccentGreen_1600x1200(benchmark::State& state)
{
    filterRun(
        state, [](const uint8_t* in, uint8_t* out) { lumivane::singleColorFilterInto(in, out, framePixels, 1600, 1); });
}

void BM_AccentBlue_1600x1200(benchmark::State& state)
{
    filterRun(
        state, [](const uint8_t* in, uint8_t* out) { lumivane::singleColorFilterInto(in, out, framePixels, 1600, 2); });
}

// The image-returning filter: a new output buffer every call, freed with the image.
void BM_SepiaNewImage_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    for (auto _ : state) {
        kit::ImageRef out = lumivane::sephiaTransform(*frames().picture);
        benchmark::DoNotOptimize(out->data());
    }
}

// The kit's bilinear draw of the zoom-2 crop (800×600) into a kept 1600×1200 context: the
// scaling step of the zoomed shot.
void BM_KitDrawImageZoom2_1600x1200(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    kit::ImageRef crop = frames().picture->crop(kit::Rect(400, 300, 800, 600));
    auto context = kit::BitmapContext::create(1600, 1200, 1600 * 4, kit::PixelFormat::BGRX);
    for (auto _ : state) {
        context->drawImage(*crop, kit::Rect(0, 0, 1600, 1200));
        benchmark::DoNotOptimize(context->data());
    }
}

// The quick-view picture of the main thread: crop, turn, sepia.
void BM_QuickViewSepia(benchmark::State& state)
{
    if (skipWithoutFrames(state))
        return;
    lumivane::ImageRenderer renderer;
    for (auto _ : state) {
        kit::ImageRef image = renderer.transformImage(*frames().preview, 270.0f, 2.0f, 2);
        benchmark::DoNotOptimize(image->data());
    }
}

// The camera's 400×300 preview of a 1600×1200 frame: drawn by Cairo into a fresh context,
// as it was made before, and as the camera source makes it now (a whole factor of 4: made
// directly), with the best code and with the scalar one. Each also from a frame out of
// the caches (flushed before each run, untimed), as the program's frame mostly is by the
// time its preview is made.
template<typename Make>
void preview(benchmark::State& state, bool cold, Make&& make)
{
    if (skipWithoutFrames(state))
        return;
#if !defined(__x86_64__)
    if (cold) {
        state.SkipWithError("the frame is flushed from the caches on x86-64 only");
        return;
    }
#endif
    const kit::Image& frame = *frames().picture;
    for (auto _ : state) {
#if defined(__x86_64__)
        if (cold) {
            state.PauseTiming();
            for (size_t i = 0; i < frame.byteLength(); i += 64)
                _mm_clflush(frame.data() + i);
            _mm_mfence();
            state.ResumeTiming();
        }
#endif
        kit::ImageRef preview = make();
        benchmark::DoNotOptimize(preview->data());
    }
}

kit::ImageRef previewByCairo()
{
    auto context = kit::BitmapContext::create(400, 300, 400 * 4, kit::PixelFormat::BGRX);
    context->drawImage(*frames().picture, kit::Rect(0, 0, 400, 300));
    return context->makeImage();
}

kit::ImageRef previewFitted(kit::ScalingCode code)
{
    kit::setScalingCodeForTesting(code);
    kit::ImageRef preview = lumivane::fitFrame(frames().picture, 400, 300);
    kit::setScalingCodeForTesting(scalingCode);
    return preview;
}

BENCHMARK(BM_BareTurboEncode_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullShot_SepiaZoom2Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullShot_ColourZoom1Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullShot_SepiaZoom2Large_OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullShot_ColourZoom2Large_OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccentRed_1600x1200_OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sepia_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SepiaInCache_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SepiaInPlace_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sepia_1600x1200_OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SepiaInPlace_1600x1200_OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negative_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccentRed_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccentGreen_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccentBlue_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SepiaNewImage_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitDrawImageZoom2_1600x1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickViewSepia)->Unit(benchmark::kMillisecond);

// BM_Preview{Cairo,Fitted,Scalar}[Cold]_400x300, registered after the others (this file's
// macros register as its variables are initialised, in order).
[[maybe_unused]] const bool previewsRegistered = [] {
    const std::pair<const char*, kit::ImageRef (*)()> makers[] = {
        { "Cairo", previewByCairo },
        { "Fitted", [] { return previewFitted(scalingCode); } },
        { "Scalar", [] { return previewFitted(kit::ScalingCode::Scalar); } },
    };
    for (bool cold : { false, true }) {
        for (auto [name, make] : makers) {
            const std::string label = std::string("BM_Preview") + name + (cold ? "Cold" : "") + "_400x300";
            benchmark::RegisterBenchmark(label.c_str(), [cold, make](benchmark::State& state) {
                preview(state, cold, make);
            })->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

const std::vector<std::string>& reportOrder()
{
    static const std::vector<std::string> order { "BM_BareTurboEncode_1600x1200", "BM_FullShot_SepiaZoom2Large",
        "BM_FullShot_ColourZoom1Large", "BM_FullShot_SepiaZoom2Large_OneThread",
        "BM_FullShot_ColourZoom2Large_OneThread", "BM_Copy_1600x1200", "BM_Sepia_1600x1200",
        "BM_SepiaInCache_1600x1200", "BM_AccentRed_1600x1200_OneThread", "BM_SepiaInPlace_1600x1200",
        "BM_Sepia_1600x1200_OneThread", "BM_SepiaInPlace_1600x1200_OneThread", "BM_Negative_1600x1200",
        "BM_AccentRed_1600x1200", "BM_AccentGreen_1600x1200", "BM_AccentBlue_1600x1200", "BM_SepiaNewImage_1600x1200",
        "BM_KitDrawImageZoom2_1600x1200", "BM_QuickViewSepia", "BM_PreviewCairo_400x300", "BM_PreviewFitted_400x300",
        "BM_PreviewScalar_400x300", "BM_PreviewCairoCold_400x300", "BM_PreviewFittedCold_400x300",
        "BM_PreviewScalarCold_400x300" };
    return order;
}

// 30 shots through a queue bounded at 5, in this process: the camera side makes a fresh
// picture and preview per shot (as the camera delivers new buffers) and the quick-view
// picture, and waits while 5 records wait; the processing side writes thumbnail and
// image. Colour mode alternates between sepia at zoom 2 and the red accent at zoom 1.
// Returns an error text, or empty.
std::string runThirtyShots()
{
    if (!frames().problem.empty())
        return frames().problem;
    struct Record {
        kit::ImageRef picture, preview;
        int number;
        int mode;
        float zoom;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Record> queue;
    bool done = false;
    const std::filesystem::path& folder = outputFolder();

    std::thread processing([&] {
        lumivane::ImageRenderer renderer({ folder.string(), nullptr, {} });
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !queue.empty() || done; });
            if (queue.empty())
                return;
            Record record = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            changed.notify_all();
            std::string number = std::to_string(record.number);
            renderer.makeThumbnail(
                *record.preview, folder / "DCIM" / ("THM_m" + number + ".JPG"), record.zoom, record.mode, 1);
            renderer.makeImage(
                *record.picture, folder / "DCIM" / ("IMG_m" + number + ".JPG"), 1, record.zoom, record.mode, 1);
            renderer.updatePosterImage();
        }
    });

    lumivane::ImageRenderer quickView;
    for (int shot = 0; shot < 30; ++shot) {
        Record record { kit::Image::copy(1600, 1200, 1600 * 4, kit::PixelFormat::BGRX, frames().picture->data()),
            kit::Image::copy(
                400, 300, frames().preview->bytesPerRow(), kit::PixelFormat::BGRX, frames().preview->data()),
            shot, shot % 2 ? 4 : 2, shot % 2 ? 1.0f : 2.0f };
        kit::ImageRef picture = quickView.transformImage(*record.preview, 270.0f, record.zoom, record.mode);
        benchmark::DoNotOptimize(picture.get());
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue.size() < 5; });
        queue.push_back(std::move(record));
        lock.unlock();
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    processing.join();
    for (int shot = 0; shot < 30; ++shot) {
        if (!std::filesystem::exists(folder / "DCIM" / ("IMG_m" + std::to_string(shot) + ".JPG")))
            return "shot " + std::to_string(shot) + " was not written";
    }
    return {};
}

// The 30-shot run in a child process, so that the benchmarks' own buffers do not count:
// its peak resident set in MB, or a negative value with the reason in `problem`.
double peakMemoryOfThirtyShots(std::string& problem)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        problem = "pipe failed";
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string error = runThirtyShots();
        std::error_code removeError;
        std::filesystem::remove_all(outputFolder(), removeError);
        ssize_t ignored = write(pipeFds[1], error.data(), error.size());
        (void)ignored;
        close(pipeFds[1]);
        _exit(error.empty() ? 0 : 1);
    }
    close(pipeFds[1]);
    char text[512] = {};
    ssize_t length = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problem = length > 0 ? std::string(text, size_t(length)) : "the 30-shot run failed";
        return -1;
    }
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Takes --code=best|avx2|portable out of the arguments and applies it; the machine line's
// note, or nothing for an unknown value.
std::optional<std::string> takeCodeFlag(int& argc, char** argv)
{
    std::string note;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--code=", 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        std::string code = arg.substr(7);
        if (code == "avx2") {
            lumivane::setFilterCodeForTesting(lumivane::FilterCode::Avx2);
            note = " (AVX2 code forced)";
        } else if (code == "portable") {
            lumivane::setFilterCodeForTesting(lumivane::FilterCode::Portable);
            scalingCode = kit::ScalingCode::Portable;
            kit::setScalingCodeForTesting(scalingCode);
            note = " (portable code forced)";
        } else if (code == "best") {
            lumivane::setFilterCodeForTesting(lumivane::FilterCode::Best);
        } else {
            std::fprintf(stderr, "--code must be best, avx2 or portable\n");
            return std::nullopt;
        }
    }
    argc = kept;
    return note;
}

}

int main(int argc, char** argv)
{
    std::optional<std::string> codeNote = takeCodeFlag(argc, argv);
    if (!codeNote)
        return 1;

    // First, while this process holds nothing: the child starts from a small image.
    std::string memoryProblem;
    double peakMegabytes = peakMemoryOfThirtyShots(memoryProblem);

    if (!bench::initialize(argc, argv))
        return 1;
    bench::RatioReporter reporter(baselineName, reportOrder());
    reporter.setCodeNote(*codeNote);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(true);
    if (peakMegabytes >= 0)
        std::printf("Peak resident memory of 30 shots, queue bound 5: %.1f MB\n", peakMegabytes);
    else
        std::printf("Peak resident memory of 30 shots: not measured (%s)\n", memoryProblem.c_str());
    benchmark::Shutdown();
    return 0;
}
