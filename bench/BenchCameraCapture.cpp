// What a capture costs the main thread, on the real clock, with the synthetic camera at 30
// frames a second: tap → picture delivered to the delegate (the moment the application
// queues it), and the longest the main loop could not turn around the shot (a 1 ms probe
// timer's largest lateness). Each capture is asked for at another phase of the frame
// interval. Figures: median, 90th percentile and the largest of the runs, in milliseconds,
// beside the source's frame interval (the goal: latency ≤ interval + 5 ms, stall ≤ 8 ms).
//
//   BenchCameraCapture [captures]        (default 40)
// Run it as `taskset -c N BenchCameraCapture` too: the goals hold on one processor.

#include "RatioReporter.h"

#include "kit/foundation/RunLoop.h"
#include "platform/CameraController.h"
#include "platform/CameraSourceSynthetic.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <sched.h>

using namespace lumivane;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class Delegate final : public CameraControllerDelegate {
public:
    void cameraControllerTookPicture(
        CameraController&, kit::ImageRef, kit::ImageRef, const std::vector<uint8_t>&, const nlohmann::json&) override
    {
        delivered = Clock::now();
    }
    void cameraControllerReadyStateChanged(CameraController&) override { }
    std::optional<Clock::time_point> delivered;
};

void summarise(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    std::printf("%-32s median %6.2f ms   p90 %6.2f ms   max %6.2f ms   min %6.2f ms\n", what, at(0.5), at(0.9),
        values.back(), values.front());
}

}

int main(int argc, char** argv)
{
    const int captures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    auto loop = kit::RunLoop::makeMain(std::make_shared<kit::MonotonicClock>());
    CameraController::configure(std::make_unique<CameraSourceSynthetic>());
    auto controller = CameraController::sharedInstance();
    Delegate delegate;
    controller->setDelegate(&delegate);
    controller->startPreview();

    // The probe: how late a 1 ms timer fires is how long the loop was held.
    Clock::time_point lastProbe = Clock::now();
    double worstLateness = 0;
    auto probe = loop->scheduleTimer(kit::Seconds(0.001), true, [&](kit::Timer&) {
        auto now = Clock::now();
        worstLateness = std::max(worstLateness, ms(now - lastProbe) - 1.0);
        lastProbe = now;
    });
    auto runFor = [&](double seconds, const std::function<bool()>& done = {}) {
        auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < end && !(done && done())) {
            loop->runDue();
            auto next = loop->nextDueTime();
            loop->waitForWork(
                next ? std::optional(std::min(*next, loop->now() + std::chrono::milliseconds(5))) : std::nullopt);
        }
    };
    runFor(0.5); // the first frames, the scene's stills drawn

    std::vector<double> latencies, stalls;
    for (int i = 0; i < captures; ++i) {
        // Another phase of the 33 ms frame interval each time.
        runFor(0.2 + 0.0071 * (i % 5));
        delegate.delivered.reset();
        lastProbe = Clock::now();
        worstLateness = 0;
        auto tap = Clock::now();
        controller->capturePhoto(0);
        runFor(1.0, [&] { return delegate.delivered.has_value(); });
        if (!delegate.delivered) {
            std::printf("capture %d: no picture within a second\n", i);
            continue;
        }
        latencies.push_back(ms(*delegate.delivered - tap));
        runFor(0.05);
        stalls.push_back(std::max(0.0, worstLateness));
    }
    probe->invalidate();
    controller.reset();
    CameraController::resetSharedInstance();

    std::printf("Synthetic camera, %d captures on the real clock; frame interval %.1f ms\n", captures,
        CameraSourceSynthetic::frameInterval.count() * 1000);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::printf("Machine: %s, %d processors allowed, %s\n", bench::cpuModel().c_str(), CPU_COUNT(&allowed),
        __builtin_cpu_supports("avx512f") ? "AVX-512" : "no AVX-512");
    if (latencies.empty())
        return 1;
    // The first picture at a size also pays for whatever the source draws once per size.
    std::printf("%-32s %6.2f ms\n", "first tap -> picture delivered", latencies.front());
    if (latencies.size() > 1)
        latencies.erase(latencies.begin());
    summarise("tap -> picture delivered (rest)", latencies);
    summarise("longest main-thread stall", stalls);
    return 0;
}
