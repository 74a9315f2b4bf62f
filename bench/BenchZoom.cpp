// The on-screen cost of the two-finger zoom: one zoom step on the camera page (two fingers
// moving through the window, the button's zoom step, the preview's new transform and the
// label's new text) followed by one composited frame of the 320×480 window at scale 2,
// reported as a ratio to one full-frame blit of the 400×300 preview: Cairo's bilinear
// paint of it scaled to fill 640×960 into a 640×960 surface, as the camera view draws it.
//
// The camera page is the application's own: the main interface file loaded through the
// application delegate and launched on a manual-clock run loop, with a camera that delivers
// one synthetic 400×300 frame and then nothing, so that only the zoom changes the screen.
// A second zoom benchmark has a new frame arrive before every step (the live camera), to
// show what the camera view's cached content saves.
//
// Before the benchmarks it checks, on untimed zoom steps, what each step marks for display
// and which views' drawRect the next frame runs, and prints the findings.
//
// Settings, the camera roll and the usage log go to a temporary folder under
// $LUMIVANE_BENCH_DIR (else /tmp). By default it runs 5 interleaved repetitions;
// --benchmark_* flags override that.

#include "app/core/LumivaneAppDelegate.h"
#include "capture/SnapButtonView.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/nib/NibLoader.h"
#include "kit/ui/Application.h"
#include "kit/ui/ApplicationOwner.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/Device.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"
#include "platform/CameraClasses.h"
#include "platform/CameraController.h"
#include "platform/CameraSource.h"
#include "platform/CameraSourceSynthetic.h"
#include "platform/CameraView.h"
#include "platform/LocationManager.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* baselineName = "BM_PreviewBlit_400x300_to_640x960";
constexpr int renderScale = 2;

// A camera that shows a still: one frame once started, and another only when asked.
class StillSource final : public lumivane::CameraSource {
public:
    StillSource()
        : frames_ { lumivane::CameraSourceSynthetic::renderScene(1, 400, 300),
            lumivane::CameraSourceSynthetic::renderScene(2, 400, 300) }
    {
    }
    std::string description() const override { return "still camera"; }
    kit::Result<void> start(FrameHandler onFrame, FailureHandler) override
    {
        onFrame_ = std::move(onFrame);
        kit::RunLoop::main().post([this] { deliver(); });
        return {};
    }
    void stop() override { onFrame_ = nullptr; }
    bool hasFrame() const override { return delivered_ > 0; }
    kit::ImageRef currentFrame(int width, int height) override
    {
        if (!delivered_)
            return nullptr;
        return lumivane::fitFrame(frames_[delivered_ % 2], width, height);
    }
    // A new frame, alternating between two scenes.
    void deliver()
    {
        if (!onFrame_)
            return;
        ++delivered_;
        onFrame_();
    }

private:
    kit::ImageRef frames_[2];
    FrameHandler onFrame_;
    uint64_t delivered_ { 0 };
};

// The launched application on its camera page, settled: the options bar shown, the info
// page preloaded, the processing thread started, the one camera frame shown.
class CameraPage {
public:
    CameraPage()
    {
        const char* base = std::getenv("LUMIVANE_BENCH_DIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumivane-benchzoom-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            problem = "cannot make a temporary folder at " + pattern;
            return;
        }
        folder = pattern;
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
        setenv("XDG_STATE_HOME", (folder / ".local/state").c_str(), 1);
        setenv("XDG_PICTURES_DIR", (folder / "Pictures").c_str(), 1);

        loop = kit::RunLoop::makeMain(clock);
        kit::Application::resetSharedApplication();
        kit::Device::currentDevice().reset();
        kit::UserDefaults::setStorageDirectory(folder / "settings");
        lumivane::LocationConfiguration location;
        location.enabled = false;
        lumivane::configureLocation(location);
        lumivane::CameraController::resetSharedInstance();
        auto source = std::make_unique<StillSource>();
        still = source.get();
        lumivane::CameraController::configure(std::move(source));

        kit::registerKitClasses(registry);
        lumivane::registerCameraClasses(registry);
        lumivane::registerLumivaneClasses(registry, { (folder / "media").string() });
        owner = std::make_shared<kit::ApplicationOwner>();
        auto loaded = kit::NibLoader::load("Lumivane", owner.get(), {}, kit::Bundle::mainBundle(), registry);
        if (!loaded) {
            problem = "the main interface file does not load: " + loaded.error();
            return;
        }
        contents = std::make_unique<kit::NibContents>(loaded.releaseValue());
        delegate = std::dynamic_pointer_cast<lumivane::LumivaneAppDelegate>(owner->delegateObject());
        if (!delegate) {
            problem = "the main interface file made no application delegate";
            return;
        }
        kit::Application::sharedApplication().finishLaunching();
        loop->advance(kit::Seconds(3));

        window = delegate->getWindow();
        button = dynamic_cast<lumivane::SnapButtonView*>(window ? window->viewWithOutletName("snapButton") : nullptr);
        // The camera preview is the camera page's bottom-most view.
        auto* page = window ? window->viewWithOutletName("mainView") : nullptr;
        cam = page && !page->subviews().empty() ? dynamic_cast<lumivane::CameraView*>(page->subviews().front().get())
                                                : nullptr;
        if (!window || !button || !cam)
            problem = "the camera page lacks its window, shutter button or camera view";
        else if (!cam->frameShown())
            problem = "the camera view shows no frame";
        else if (window->bounds().size != kit::Size { 320, 480 })
            problem = "the window is not 320x480";
    }

    ~CameraPage()
    {
        if (delegate)
            kit::Application::sharedApplication().terminate();
        kit::Application::resetSharedApplication();
        contents.reset();
        owner.reset();
        delegate.reset();
        if (loop)
            loop->advance(kit::Seconds(5));
        lumivane::CameraController::resetSharedInstance();
        lumivane::LocationManager::resetShared();
        kit::UserDefaults::setStorageDirectory({});
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    // Two fingers land on the shutter button, `separation` apart about x 160, y 200 of the
    // window (over the button, above the options bar). False unless a zoom started.
    bool beginPinch(double separation = 200)
    {
        separation_ = separation;
        direction_ = 1;
        window->sendTouches(
            { { 1, kit::TouchPhase::Began, left() }, { 2, kit::TouchPhase::Began, right() } }, loop->now());
        return button->getZoomStarted();
    }
    // Both fingers move 8 points further apart (or together), turning between 100 and 300
    // points: every step changes the factor by 0.018 or more, so the label's text changes.
    void zoomStep()
    {
        if (separation_ + direction_ * stepPoints > 300 || separation_ + direction_ * stepPoints < 100)
            direction_ = -direction_;
        separation_ += direction_ * stepPoints;
        window->sendTouches(
            { { 1, kit::TouchPhase::Moved, left() }, { 2, kit::TouchPhase::Moved, right() } }, loop->now());
    }
    // Both fingers lift and the label's fade and any spring-back run out.
    void endPinch()
    {
        window->sendTouches(
            { { 1, kit::TouchPhase::Ended, left() }, { 2, kit::TouchPhase::Ended, right() } }, loop->now());
        loop->advance(kit::Seconds(1));
    }

    std::string problem;
    std::filesystem::path folder;
    std::shared_ptr<kit::ManualClock> clock { std::make_shared<kit::ManualClock>() };
    std::shared_ptr<kit::RunLoop> loop;
    kit::ClassRegistry registry;
    std::shared_ptr<kit::ApplicationOwner> owner;
    std::unique_ptr<kit::NibContents> contents;
    std::shared_ptr<lumivane::LumivaneAppDelegate> delegate;
    StillSource* still { nullptr };
    kit::Window* window { nullptr };
    lumivane::SnapButtonView* button { nullptr };
    lumivane::CameraView* cam { nullptr };

private:
    static constexpr double stepPoints = 8;
    kit::Point left() const { return { 160 - separation_ / 2, 200 }; }
    kit::Point right() const { return { 160 + separation_ / 2, 200 }; }
    double separation_ { 200 };
    double direction_ { 1 };
};

CameraPage* page = nullptr;

bool skipWithoutPage(benchmark::State& state)
{
    if (page && page->problem.empty())
        return false;
    state.SkipWithError(page ? page->problem.c_str() : "no camera page");
    return true;
}

std::string nameOf(const kit::View& view)
{
    if (!view.outletName().empty())
        return view.outletName();
    return std::string(view.className());
}

std::string describe(kit::Rect r)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g x %g)", r.x(), r.y(), r.width(), r.height());
    return text;
}

// What the next render at `scale` will do to a view tree, worked out from the same state the
// compositor reads: which views' drawRect runs and over which rectangle (the marked area,
// or the whole bounds when the cached content is missing or of another size or scale), and
// which containers are composed offscreen because they have a layer.
struct FramePlan {
    struct Draw {
        const kit::View* view;
        std::string name;
        kit::Rect rect;
    };
    std::vector<Draw> draws;
    std::vector<std::string> offscreen;

    static FramePlan of(const kit::Window& window, int scale)
    {
        FramePlan plan;
        plan.visit(window, scale, true);
        return plan;
    }

    void visit(const kit::View& view, int scale, bool root = false)
    {
        if (view.isHidden() || view.presentationAlpha() < 0.01)
            return;
        kit::AffineTransform t = view.presentationTransform();
        if (!root && t.a * t.d - t.b * t.c == 0)
            return;
        kit::Rect bounds = view.presentationBounds();
        if (view.hasLayer() && !bounds.isEmpty())
            offscreen.push_back(nameOf(view) + " " + describe(bounds));
        if (view.hasCustomDrawing()) {
            const auto* cache = view.compositorCache_.get();
            kit::Rect rect = view.dirtyRect();
            if (!cache || !cache->content || cache->contentSize != view.bounds().size
                || cache->contentOrigin != view.bounds().origin || cache->contentScale != scale)
                rect = view.bounds();
            if (!rect.isEmpty())
                draws.push_back({ &view, nameOf(view), rect });
        }
        for (const auto& child : view.subviews())
            visit(*child, scale);
    }

    const Draw* drawOf(const kit::View* view) const
    {
        for (const auto& draw : draws) {
            if (draw.view == view)
                return &draw;
        }
        return nullptr;
    }
};

// The findings of a few untimed zoom steps, printed after the ratios.
struct Findings {
    std::vector<std::string> lines;
    bool ok { true };
    void check(bool passed, const std::string& what)
    {
        lines.push_back(std::string(passed ? "  ok    " : "  FAIL  ") + what);
        ok = ok && passed;
    }
    void note(const std::string& what) { lines.push_back("        " + what); }
};

Findings checkZoomSteps()
{
    Findings f;
    if (!page || !page->problem.empty()) {
        f.check(false, "no camera page: " + (page ? page->problem : std::string()));
        return f;
    }
    kit::Compositor compositor;
    compositor.render(*page->window, renderScale);
    if (!page->beginPinch()) {
        f.check(false, "two fingers on the shutter button start no zoom");
        return f;
    }
    compositor.render(*page->window, renderScale);
    kit::Label* label = page->button->getZoomLabel();
    {
        FramePlan plan = FramePlan::of(*page->window, renderScale);
        f.note("views composed offscreen in every frame (they have a layer):");
        for (const auto& name : plan.offscreen)
            f.note("  " + name);
    }
    constexpr int steps = 8;
    bool onlyLabelAndButton = true, buttonRectIsLabel = true, labelRectIsBounds = true, camUnmarked = true;
    bool camTransformFollows = true, countsAgree = true, camContentKept = true;
    std::map<std::string, int> drawnViews;
    const auto* camCache = page->cam->compositorCache_.get();
    cairo_surface_t* camContent = camCache ? camCache->content : nullptr;
    for (int i = 0; i < steps; ++i) {
        std::string before = label->text();
        page->zoomStep();
        float zoom = page->button->zoom();
        FramePlan plan = FramePlan::of(*page->window, renderScale);
        for (const auto& draw : plan.draws) {
            drawnViews[draw.name + " " + describe(draw.rect)]++;
            if (draw.view != label && draw.view != page->button)
                onlyLabelAndButton = false;
        }
        const auto* buttonDraw = plan.drawOf(page->button);
        const auto* labelDraw = plan.drawOf(label);
        if (!buttonDraw || buttonDraw->rect != lumivane::SnapButtonView::zoomLabelFrame)
            buttonRectIsLabel = false;
        if (label->text() != before && (!labelDraw || labelDraw->rect != label->bounds()))
            labelRectIsBounds = false;
        if (page->cam->needsDisplay() || plan.drawOf(page->cam))
            camUnmarked = false;
        if (page->cam->transform() != kit::AffineTransform::makeScale(zoom, zoom))
            camTransformFollows = false;
        uint64_t drawn = compositor.drawRectCount();
        compositor.render(*page->window, renderScale);
        if (compositor.drawRectCount() - drawn != plan.draws.size())
            countsAgree = false;
        camCache = page->cam->compositorCache_.get();
        if (!camCache || camCache->content != camContent)
            camContentKept = false;
    }
    f.check(camUnmarked, "a zoom step leaves the camera view unmarked: its drawRect does not run");
    f.check(camContentKept, "the camera view's cached content is the same surface after every step");
    f.check(camTransformFollows, "the camera view's transform is scale(zoom, zoom) after every step");
    f.check(labelRectIsBounds, "the zoom label redraws its own bounds (120 x 40) when its text changes");
    f.check(buttonRectIsLabel,
        "the shutter button is marked for the label's frame only "
            + describe(lumivane::SnapButtonView::zoomLabelFrame));
    f.check(onlyLabelAndButton, "no other view's drawRect runs in the frame after a step");
    f.check(countsAgree, "the compositor's drawRect count agrees with what the views were marked for");
    f.note("drawRect calls over " + std::to_string(steps) + " steps (view, rectangle: times):");
    for (const auto& [what, count] : drawnViews)
        f.note("  " + what + ": " + std::to_string(count));
    page->endPinch();
    return f;
}

// The baseline: the 400×300 preview painted scaled to fill a 640×960 surface (bilinear,
// edges padded, clipped to the surface), as the camera view draws its frame at scale 2.
void BM_PreviewBlit_400x300_to_640x960(benchmark::State& state)
{
    if (skipWithoutPage(state))
        return;
    const kit::Image& frame = *page->cam->frameShown();
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width(), frame.height());
    cairo_surface_flush(source);
    for (int y = 0; y < frame.height(); ++y)
        std::copy_n(frame.row(y), frame.width() * 4,
            cairo_image_surface_get_data(source) + y * cairo_image_surface_get_stride(source));
    cairo_surface_mark_dirty(source);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320 * renderScale, 480 * renderScale);
    kit::Rect fill = kit::ImageView::fitRect(
        { double(frame.width()), double(frame.height()) }, { 0, 0, 320, 480 }, kit::ContentMode::ScaleAspectFill);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_matrix_t m;
    cairo_matrix_init(&m, fill.width() * renderScale / frame.width(), 0, 0,
        fill.height() * renderScale / frame.height(), fill.x() * renderScale, fill.y() * renderScale);
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        cairo_rectangle(cr, 0, 0, 320 * renderScale, 480 * renderScale);
        cairo_clip(cr);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        benchmark::ClobberMemory();
    }
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
}

// One zoom step and one frame of the window at scale 2; with `liveFeed`, a new camera frame
// arrives before each step.
void zoomFrames(benchmark::State& state, bool liveFeed)
{
    if (skipWithoutPage(state))
        return;
    kit::Compositor compositor;
    compositor.render(*page->window, renderScale);
    if (!page->beginPinch()) {
        state.SkipWithError("two fingers on the shutter button start no zoom");
        return;
    }
    compositor.render(*page->window, renderScale);
    uint64_t drawn = compositor.drawRectCount();
    for (auto _ : state) {
        if (liveFeed)
            page->still->deliver();
        page->zoomStep();
        cairo_surface_t* frame = compositor.render(*page->window, renderScale);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(frame));
        benchmark::ClobberMemory();
    }
    state.counters["drawRect/frame"] = benchmark::Counter(
        double(compositor.drawRectCount() - drawn) / double(std::max<int64_t>(1, state.iterations())));
    page->endPinch();
}

void BM_ZoomStepAndFrame_Scale2(benchmark::State& state)
{
    zoomFrames(state, false);
}
void BM_ZoomStepAndFrame_Scale2_NewCameraFrameEachStep(benchmark::State& state)
{
    zoomFrames(state, true);
}

// A frame with nothing changed, the preview at zoom 1 or 2: the tree's fixed cost.
void unchangedFrames(benchmark::State& state, float zoom)
{
    if (skipWithoutPage(state))
        return;
    page->delegate->updateZoom(zoom, false);
    kit::Compositor compositor;
    compositor.render(*page->window, renderScale);
    for (auto _ : state) {
        cairo_surface_t* frame = compositor.render(*page->window, renderScale);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(frame));
        benchmark::ClobberMemory();
    }
    page->delegate->updateZoom(page->button->zoom(), false);
}

void BM_UnchangedFrame_Scale2_Zoom1(benchmark::State& state)
{
    unchangedFrames(state, 1.0f);
}
void BM_UnchangedFrame_Scale2_Zoom2(benchmark::State& state)
{
    unchangedFrames(state, 2.0f);
}

BENCHMARK(BM_PreviewBlit_400x300_to_640x960)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStepAndFrame_Scale2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStepAndFrame_Scale2_NewCameraFrameEachStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedFrame_Scale2_Zoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedFrame_Scale2_Zoom2)->Unit(benchmark::kMillisecond);

const std::vector<std::string>& reportOrder()
{
    static const std::vector<std::string> order { baselineName, "BM_ZoomStepAndFrame_Scale2",
        "BM_ZoomStepAndFrame_Scale2_NewCameraFrameEachStep", "BM_UnchangedFrame_Scale2_Zoom1",
        "BM_UnchangedFrame_Scale2_Zoom2" };
    return order;
}

}

int main(int argc, char** argv)
{
    if (!bench::initialize(argc, argv))
        return 1;

    auto camera = std::make_unique<CameraPage>();
    page = camera.get();
    Findings findings = checkZoomSteps();

    bench::RatioReporter reporter(baselineName, reportOrder());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(true);
    std::printf("\nWhat a zoom step redraws (the frame feed stopped, scale %d):\n", renderScale);
    for (const auto& line : findings.lines)
        std::printf("%s\n", line.c_str());

    page = nullptr;
    camera.reset();
    benchmark::Shutdown();
    return findings.ok ? 0 : 1;
}

// Pango's first font match fills fontconfig's process-lifetime caches: not leaks of ours.
// The leak checker of sanitizer builds reads this hook at start-up; other builds ignore it.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
