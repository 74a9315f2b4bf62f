#include "platform/CameraSourceSynthetic.h"

#include "kit/foundation/RunLoop.h"
#include "kit/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    case 0: return { 255, 255 * f, 0 };
    case 1: return { 255 * (1 - f), 255, 0 };
    case 2: return { 0, 255, 255 * f };
    case 3: return { 0, 255 * (1 - f), 255 };
    case 4: return { 255 * f, 0, 255 };
    default: return { 255, 0, 255 * (1 - f) };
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

}

CameraSourceSynthetic::CameraSourceSynthetic() = default;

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
}

kit::ImageRef CameraSourceSynthetic::currentFrame(int width, int height)
{
    if (!hasFrame() || width <= 0 || height <= 0)
        return nullptr;
    auto& context = contexts_[{ width, height }];
    if (!context)
        context = kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX);
    if (!context)
        return nullptr;
    drawScene(*context, frameNumber_);
    return context->makeImage();
}

kit::ImageRef CameraSourceSynthetic::renderScene(uint64_t frameNumber, int width, int height)
{
    auto context = kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX);
    if (!context)
        return nullptr;
    drawScene(*context, frameNumber);
    return context->makeImage();
}

kit::Point CameraSourceSynthetic::ballCentre(uint64_t frameNumber)
{
    // Back and forth across the middle band, 6 scene units a frame.
    constexpr uint64_t span = 540;
    uint64_t step = (frameNumber * 6) % (2 * span);
    double offset = double(step <= span ? step : 2 * span - step);
    return { 600 + offset, 660 };
}

void CameraSourceSynthetic::drawScene(kit::BitmapContext& context, uint64_t frameNumber)
{
    drawBackground(context.data(), context.width(), context.height(), context.bytesPerRow());

    context.saveGState();
    // Scene units, y up as the bitmap context has it; `box` turns a top-left rectangle
    // into that space.
    context.scale(context.width() / sceneWidth, context.height() / sceneHeight);
    auto box = [](kit::Rect r) { return kit::Rect { r.x(), sceneHeight - r.y() - r.height(), r.width(), r.height() }; };

    context.setFillColor(color(255, 0, 0));
    context.fillRect(box(redArea));
    context.setFillColor(color(0, 255, 0));
    context.fillRect(box(greenArea));
    context.setFillColor(color(0, 0, 255));
    context.fillRect(box(blueArea));

    // Skin tones: a large face and three swatches from dark to light.
    context.setFillColor(color(232, 184, 150));
    context.beginPath();
    context.addEllipseInRect(box(faceArea));
    context.fillPath();
    const kit::Color swatches[] = { color(141, 85, 36), color(198, 134, 66), color(255, 219, 172) };
    for (int i = 0; i < 3; ++i) {
        context.setFillColor(swatches[i]);
        context.beginPath();
        context.addEllipseInRect(box({ 1380, 70 + i * 130.0, 120, 110 }));
        context.fillPath();
    }

    kit::Point ball = ballCentre(frameNumber);
    context.setFillColor(color(255, 236, 80));
    context.beginPath();
    context.addEllipseInRect(box({ ball.x - 60, ball.y - 60, 120, 120 }));
    context.fillPath();

    const kit::Color white = kit::Color::whiteColor();
    context.drawText("Lumivane synthetic camera", box({ 540, 480, 660, 40 }), kit::Font::boldSystemFont(30), white);
    context.drawText("The quick brown fox jumps over the lazy dog 0123456789",
        box({ 540, 525, 660, 20 }), kit::Font::systemFont(14), white, kit::TextAlignment::Left, false);
    char counter[32];
    std::snprintf(counter, sizeof counter, "frame %06llu", static_cast<unsigned long long>(frameNumber));
    context.drawText(counter, box({ 540, 790, 660, 80 }), kit::Font::boldSystemFont(60), white);
    context.restoreGState();
}

}
