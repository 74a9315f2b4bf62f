#include "platform/CameraSourceSynthetic.h"

#include "kit/foundation/Condition.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/GraphicsContext.h"
#include "platform/CameraController.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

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

// A channel value, 0 to 255, rounded half up as std::lround does for such values.
uint8_t channel(double v)
{
    return static_cast<uint8_t>(v + 0.5);
}

// One opaque BGRX pixel, as its four bytes in memory order.
uint32_t bgrx(RGB c)
{
    const uint8_t bytes[4] = { channel(c.b), channel(c.g), channel(c.r), 0xFF };
    uint32_t pixel;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

// The background, written straight into the pixels: a sky gradient at the top, a
// diagonal green-brown gradient in the middle, a hue sweep and a grey ramp at the bottom,
// and the fine checker. What depends on the column alone (the hue sweep, the grey ramp,
// the checker's columns) or on the row alone (the sky) is worked out once.
void drawBackground(uint8_t* pixels, int width, int height, int bytesPerRow)
{
    using S = CameraSourceSynthetic;
    double toSceneX = S::sceneWidth / width, toSceneY = S::sceneHeight / height;
    const kit::Rect checker = S::checkerArea;
    std::vector<double> across(static_cast<size_t>(width)); // x / sceneWidth
    std::vector<uint32_t> hueBand(static_cast<size_t>(width)), greyRamp(static_cast<size_t>(width));
    int checkerFirst = width, checkerEnd = 0; // the columns inside the checker
    for (int px = 0; px < width; ++px) {
        double x = (px + 0.5) * toSceneX;
        across[size_t(px)] = x / S::sceneWidth;
        hueBand[size_t(px)] = bgrx(hue(x / S::sceneWidth));
        double v = 255 * x / S::sceneWidth;
        greyRamp[size_t(px)] = bgrx({ v, v, v });
        if (x >= checker.minX() && x < checker.maxX()) {
            checkerFirst = std::min(checkerFirst, px);
            checkerEnd = px + 1;
        }
    }
    const uint32_t black = bgrx({ 0, 0, 0 }), white = bgrx({ 255, 255, 255 });
    std::vector<uint32_t> line(static_cast<size_t>(width));
    for (int py = 0; py < height; ++py) {
        double y = (py + 0.5) * toSceneY;
        if (y < 460) {
            std::fill(line.begin(), line.end(), bgrx(mix({ 60, 105, 170 }, { 175, 205, 235 }, y / 460)));
        } else if (y < 900) {
            double down = (y - 460) / 440;
            for (size_t px = 0; px < line.size(); ++px)
                line[px] = bgrx(mix({ 40, 95, 40 }, { 150, 120, 80 }, (across[px] + down) / 2));
        } else if (y < 1000) {
            line = hueBand;
        } else {
            line = greyRamp;
        }
        if (y >= checker.minY() && y < checker.maxY()) {
            for (int px = checkerFirst; px < checkerEnd; ++px)
                line[size_t(px)] = ((px + py) & 1) ? white : black;
        }
        std::memcpy(pixels + size_t(py) * bytesPerRow, line.data(), size_t(width) * 4);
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
    // The still at width × height, drawn the first time it is asked for by whoever asks
    // first: others asking for that size meanwhile wait for it, those asking for another
    // size do not. A few sizes are kept, the least recently used dropped first: a window
    // being resized asks for a new size at every step.
    kit::ImageRef at(int width, int height)
    {
        std::shared_ptr<Still> still;
        {
            std::lock_guard lock(mutex_);
            auto found = stills_.find({ width, height });
            if (found == stills_.end()) {
                if (stills_.size() >= keptSizes) {
                    stills_.erase(std::min_element(stills_.begin(), stills_.end(),
                        [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; }));
                }
                found = stills_.emplace(std::pair { width, height }, std::make_shared<Still>()).first;
            }
            found->second->lastUse = ++uses_;
            still = found->second;
        }
        std::lock_guard drawing(still->mutex);
        if (!still->image) {
            auto context = kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX);
            if (!context)
                return nullptr;
            drawStill(*context);
            still->image = context->makeImage();
            ++drawn_;
        }
        return still->image;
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

    uint64_t drawn() const { return drawn_; }

private:
    struct Still {
        std::mutex mutex; // held while the still is drawn
        kit::ImageRef image; // guarded by mutex
        uint64_t lastUse { 0 }; // guarded by Stills::mutex_
    };
    static constexpr size_t keptSizes = 4;
    std::mutex mutex_;
    std::map<std::pair<int, int>, std::shared_ptr<Still>> stills_; // guarded by mutex_
    uint64_t uses_ { 0 }; // guarded by mutex_
    std::atomic<uint64_t> drawn_ { 0 };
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

// Draws the frames pictures are made from on a thread of its own, which first draws the
// stills at the pictures' sizes and frames at them: a thread's first text and first large
// buffers cost more than later ones, and a picture should not pay for them.
class CameraSourceSynthetic::PictureDrawer {
public:
    explicit PictureDrawer(std::shared_ptr<Stills> stills)
        : stills_(std::move(stills))
        , thread_([this] { work(); })
    {
    }

    ~PictureDrawer()
    {
        {
            kit::Condition::Locker lock(condition_);
            stopping_ = true;
        }
        condition_.broadcast();
        thread_.join();
    }

    // Frame `number` at width × height, drawn on the thread; returns once it is drawn.
    kit::ImageRef draw(uint64_t number, int width, int height)
    {
        auto request = std::make_shared<Request>();
        request->key = { number, width, height };
        {
            kit::Condition::Locker lock(condition_);
            if (!stopping_) {
                queue_.push_back(request);
                condition_.broadcast();
                while (!request->done)
                    condition_.wait();
                return std::move(request->frame);
            }
        }
        return stills_->frame(number, width, height);
    }

    void waitUntilPrepared()
    {
        kit::Condition::Locker lock(condition_);
        while (!prepared_)
            condition_.wait();
    }

private:
    struct Request {
        FrameKey key;
        kit::ImageRef frame;
        bool done { false };
    };

    void work()
    {
        pthread_setname_np(pthread_self(), "synthetic shots");
        for (auto [width, height] : { std::pair { CameraController::pictureWidth, CameraController::pictureHeight },
                 { CameraController::previewWidth, CameraController::previewHeight } }) {
            {
                kit::Condition::Locker lock(condition_);
                if (stopping_)
                    break;
            }
            // Twice: the allocator keeps a buffer this large for reuse only from the second on.
            stills_->frame(0, width, height);
            stills_->frame(0, width, height);
        }
        {
            kit::Condition::Locker lock(condition_);
            prepared_ = true;
        }
        condition_.broadcast();
        for (;;) {
            std::shared_ptr<Request> request;
            {
                kit::Condition::Locker lock(condition_);
                while (!stopping_ && queue_.empty())
                    condition_.wait();
                if (queue_.empty())
                    return;
                request = queue_.front();
                queue_.pop_front();
            }
            kit::ImageRef frame = stills_->frame(request->key.number, request->key.width, request->key.height);
            {
                kit::Condition::Locker lock(condition_);
                request->frame = std::move(frame);
                request->done = true;
            }
            condition_.broadcast();
        }
    }

    const std::shared_ptr<Stills> stills_;
    kit::Condition condition_;
    std::deque<std::shared_ptr<Request>> queue_ KIT_GUARDED_BY(condition_);
    bool prepared_ KIT_GUARDED_BY(condition_) { false };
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
    if (!pictureDrawer_)
        pictureDrawer_ = std::make_shared<PictureDrawer>(stills_);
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
    // Joined here unless a picture's job still holds it; then once that job is done.
    pictureDrawer_.reset();
}

void CameraSourceSynthetic::waitForPreparedStills()
{
    if (pictureDrawer_)
        pictureDrawer_->waitUntilPrepared();
}

uint64_t CameraSourceSynthetic::stillsDrawn() const
{
    return stills_->drawn();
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
    if (!pictureDrawer_)
        return
            [stills = stills_, number = frameNumber_, width, height] { return stills->frame(number, width, height); };
    return
        [drawer = pictureDrawer_, number = frameNumber_, width, height] { return drawer->draw(number, width, height); };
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
