#include "platform/CameraSourceSynthetic.h"

#include "kit/foundation/Condition.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <utility>

namespace lumivane {

namespace {

struct RGB {
    double r, g, b;
};

RGB mix(RGB a, RGB b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// A fully saturated hue, 0…1 around the colour wheel.
RGB hue(double h)
{
    h = (h - std::floor(h)) * 6;
    double f = h - std::floor(h);
    switch (int(h)) {
    case 0:
        return { 255, 255 * f, 0 };
    case 1:
        return { 255 * (1 - f), 255, 0 };
    case 2:
        return { 0, 255, 255 * f };
    case 3:
        return { 0, 255 * (1 - f), 255 };
    case 4:
        return { 255 * f, 0, 255 };
    default:
        return { 255, 0, 255 * (1 - f) };
    }
}

kit::Color color(int r, int g, int b)
{
    return kit::Color::fromRGBA(r / 255.0, g / 255.0, b / 255.0, 1);
}

// The background, written straight into the pixels: a sky gradient at the top, a
// diagonal green-brown gradient in the middle, a hue sweep and a grey ramp at the bottom,
// and the fine checker.
void drawBackground(uint8_t* pixels, int width, int height, int bytesPerRow)
{
    using S = CameraSourceSynthetic;
    double toSceneX = S::sceneWidth / width, toSceneY = S::sceneHeight / height;
    const kit::Rect checker = S::checkerArea;
    for (int py = 0; py < height; ++py) {
        uint8_t* row = pixels + size_t(py) * bytesPerRow;
        double y = (py + 0.5) * toSceneY;
        for (int px = 0; px < width; ++px) {
            double x = (px + 0.5) * toSceneX;
            RGB c;
            if (checker.contains({ x, y })) {
                double v = ((px + py) & 1) ? 255 : 0;
                c = { v, v, v };
            } else if (y < 460) {
                c = mix({ 60, 105, 170 }, { 175, 205, 235 }, y / 460);
            } else if (y < 900) {
                c = mix({ 40, 95, 40 }, { 150, 120, 80 }, (x / S::sceneWidth + (y - 460) / 440) / 2);
            } else if (y < 1000) {
                c = hue(x / S::sceneWidth);
            } else {
                double v = 255 * x / S::sceneWidth;
                c = { v, v, v };
            }
            uint8_t* p = row + size_t(px) * 4;
            p[0] = uint8_t(std::lround(c.b));
            p[1] = uint8_t(std::lround(c.g));
            p[2] = uint8_t(std::lround(c.r));
            p[3] = 0xFF;
        }
    }
}

// Scene units, y up as the bitmap context has it: a top-left rectangle in that space.
kit::Rect box(kit::Rect r)
{
    return { r.x(), CameraSourceSynthetic::sceneHeight - r.y() - r.height(), r.width(), r.height() };
}

// Everything that does not move: the background, the colour areas, the skin tones and the
// captions.
void drawStill(kit::BitmapContext& context)
{
    using S = CameraSourceSynthetic;
    drawBackground(context.data(), context.width(), context.height(), context.bytesPerRow());

    context.saveGState();
    context.scale(context.width() / S::sceneWidth, context.height() / S::sceneHeight);
    context.setFillColor(color(255, 0, 0));
    context.fillRect(box(S::redArea));
    context.setFillColor(color(0, 255, 0));
    context.fillRect(box(S::greenArea));
    context.setFillColor(color(0, 0, 255));
    context.fillRect(box(S::blueArea));

    // Skin tones: a large face and three swatches from dark to light.
    context.setFillColor(color(232, 184, 150));
    context.beginPath();
    context.addEllipseInRect(box(S::faceArea));
    context.fillPath();
    const kit::Color swatches[] = { color(141, 85, 36), color(198, 134, 66), color(255, 219, 172) };
    for (int i = 0; i < 3; ++i) {
        context.setFillColor(swatches[i]);
        context.beginPath();
        context.addEllipseInRect(box({ 1380, 70 + i * 130.0, 120, 110 }));
        context.fillPath();
    }

    const kit::Color white = kit::Color::whiteColor();
    context.drawText("Lumivane synthetic camera", box({ 540, 480, 660, 40 }), kit::Font::boldSystemFont(30), white);
    context.drawText("The quick brown fox jumps over the lazy dog 0123456789", box({ 540, 525, 660, 20 }),
        kit::Font::systemFont(14), white, kit::TextAlignment::Left, false);
    context.restoreGState();
}

// What moves, over the still: the ball and the frame counter. Neither overlaps anything
// but the background, so the frame is the same as one drawn whole.
void drawMoving(kit::BitmapContext& context, uint64_t frameNumber)
{
    using S = CameraSourceSynthetic;
    context.saveGState();
    context.scale(context.width() / S::sceneWidth, context.height() / S::sceneHeight);
    kit::Point ball = S::ballCentre(frameNumber);
    context.setFillColor(color(255, 236, 80));
    context.beginPath();
    context.addEllipseInRect(box({ ball.x - 60, ball.y - 60, 120, 120 }));
    context.fillPath();

    char counter[32];
    std::snprintf(counter, sizeof counter, "frame %06llu", static_cast<unsigned long long>(frameNumber));
    context.drawText(counter, box({ 540, 790, 660, 80 }), kit::Font::boldSystemFont(60), kit::Color::whiteColor());
    context.restoreGState();
}

}

class CameraSourceSynthetic::Stills {
public:
    // The still at width × height, drawn the first time it is asked for. A few sizes are
    // kept, the least recently used dropped first: a window being resized asks for a new
    // size at every step.
    kit::ImageRef at(int width, int height)
    {
        std::lock_guard lock(mutex_);
        auto found = stills_.find({ width, height });
        if (found == stills_.end()) {
            auto context = kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX);
            if (!context)
                return nullptr;
            drawStill(*context);
            if (stills_.size() >= keptSizes) {
                stills_.erase(std::min_element(stills_.begin(), stills_.end(),
                    [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; }));
            }
            found = stills_.emplace(std::pair { width, height }, Still { context->makeImage(), 0 }).first;
        }
        found->second.lastUse = ++uses_;
        return found->second.image;
    }

    // Frame `frameNumber` at width × height: a copy of the still with what moves on it.
    kit::ImageRef frame(uint64_t frameNumber, int width, int height)
    {
        kit::ImageRef still = at(width, height);
        auto context = still ? kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX) : nullptr;
        if (!context)
            return nullptr;
        uint8_t* pixels = context->data();
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels + size_t(y) * context->bytesPerRow(), still->row(y), size_t(width) * 4);
        drawMoving(*context, frameNumber);
        return context->makeImage();
    }

private:
    struct Still {
        kit::ImageRef image;
        uint64_t lastUse;
    };
    static constexpr size_t keptSizes = 4;
    std::mutex mutex_;
    std::map<std::pair<int, int>, Still> stills_;
    uint64_t uses_ { 0 };
};

// One frame to draw: its number and size.
struct FrameKey {
    uint64_t number { 0 };
    int width { 0 };
    int height { 0 };
    bool operator==(const FrameKey&) const = default;
};

class CameraSourceSynthetic::LiveDrawer {
public:
    explicit LiveDrawer(std::shared_ptr<Stills> stills)
        : stills_(std::move(stills))
        , thread_([this] { work(); })
    {
    }

    ~LiveDrawer()
    {
        {
            kit::Condition::Locker lock(condition_);
            stopping_ = true;
        }
        condition_.broadcast();
        thread_.join();
    }

    // Has the frame drawn on the thread, replacing any other asked for and not yet taken.
    void ask(FrameKey key)
    {
        {
            kit::Condition::Locker lock(condition_);
            if (drawnKey_ == key && drawn_)
                return;
            wanted_ = key;
            drawn_ = nullptr;
        }
        condition_.broadcast();
    }

    // The frame if it was asked for: drawn already, or waited for while the thread draws
    // it. Null when it was not asked for (or could not be drawn).
    kit::ImageRef take(FrameKey key)
    {
        kit::Condition::Locker lock(condition_);
        while (wanted_ && *wanted_ == key)
            condition_.wait();
        if (drawnKey_ != key)
            return nullptr;
        drawnKey_ = {};
        return std::exchange(drawn_, nullptr);
    }

private:
    void work()
    {
        pthread_setname_np(pthread_self(), "synthetic cam");
        for (;;) {
            FrameKey key;
            {
                kit::Condition::Locker lock(condition_);
                while (!stopping_ && !wanted_)
                    condition_.wait();
                if (stopping_)
                    return;
                key = *wanted_;
            }
            kit::ImageRef frame = stills_->frame(key.number, key.width, key.height);
            {
                kit::Condition::Locker lock(condition_);
                // Asked for something else meanwhile: this one is not wanted any more.
                if (!wanted_ || *wanted_ != key)
                    continue;
                wanted_.reset();
                drawnKey_ = key;
                drawn_ = std::move(frame);
            }
            condition_.broadcast();
        }
    }

    const std::shared_ptr<Stills> stills_;
    kit::Condition condition_;
    std::optional<FrameKey> wanted_ KIT_GUARDED_BY(condition_);
    FrameKey drawnKey_ KIT_GUARDED_BY(condition_);
    kit::ImageRef drawn_ KIT_GUARDED_BY(condition_);
    bool stopping_ KIT_GUARDED_BY(condition_) { false };
    std::thread thread_;
};

CameraSourceSynthetic::CameraSourceSynthetic()
    : stills_(std::make_shared<Stills>())
{
}

CameraSourceSynthetic::~CameraSourceSynthetic()
{
    stop();
}

kit::Result<void> CameraSourceSynthetic::start(FrameHandler onFrame, FailureHandler)
{
    onFrame_ = std::move(onFrame);
    timer_ = kit::RunLoop::main().scheduleTimer(frameInterval, true, [this](kit::Timer&) {
        ++frameNumber_;
        if (onFrame_)
            onFrame_();
    });
    return {};
}

void CameraSourceSynthetic::stop()
{
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    onFrame_ = nullptr;
    liveDrawer_.reset();
}

kit::ImageRef CameraSourceSynthetic::currentFrame(int width, int height)
{
    if (!hasFrame() || width <= 0 || height <= 0)
        return nullptr;
    if (!liveDrawer_)
        liveDrawer_ = std::make_unique<LiveDrawer>(stills_);
    kit::ImageRef frame = liveDrawer_->take({ frameNumber_, width, height });
    if (frame)
        ++framesDrawnAhead_;
    else // the first at this size, or the timer went on by more than a frame
        frame = stills_->frame(frameNumber_, width, height);
    liveDrawer_->ask({ frameNumber_ + 1, width, height });
    return frame;
}

CameraSource::FrameJob CameraSourceSynthetic::frameJob(int width, int height)
{
    if (!hasFrame() || width <= 0 || height <= 0)
        return [] { return kit::ImageRef(); };
    return [stills = stills_, number = frameNumber_, width, height] { return stills->frame(number, width, height); };
}

kit::ImageRef CameraSourceSynthetic::renderScene(uint64_t frameNumber, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    Stills stills;
    return stills.frame(frameNumber, width, height);
}

kit::Point CameraSourceSynthetic::ballCentre(uint64_t frameNumber)
{
    // Back and forth across the middle band, 6 scene units a frame.
    constexpr uint64_t span = 540;
    uint64_t step = (frameNumber * 6) % (2 * span);
    double offset = double(step <= span ? step : 2 * span - step);
    return { 600 + offset, 660 };
}

}
