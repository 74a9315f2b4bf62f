#pragma once

// A camera page of 320 × 480 points in a window, on a manual-clock run loop, with a
// thumbnail manager docked at the right and a delegate that records the tab messages.

#include "kit/foundation/RunLoop.h"
#include "kit/graphics/Image.h"
#include "kit/ui/Window.h"
#include "quickview/ThumbnailManager.h"
#include "quickview/ThumbnailView.h"
#include "quickview/ThumbnailViewDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quickview_test {

class RecordingDelegate final : public lumivane::ThumbnailViewDelegate {
public:
    void moveDeleteToYCoordinate(float y) override { moves.push_back(y); }
    void hideDelete() override { ++hides; }
    void showDelete() override { ++shows; }

    std::vector<float> moves;
    int hides { 0 };
    int shows { 0 };
};

inline kit::ImageRef grayImage(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
    return kit::Image::copy(width, height, width * 4, kit::PixelFormat::BGRX, pixels.data());
}

class QuickViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = kit::RunLoop::makeMain(std::make_shared<kit::ManualClock>());
        window = kit::Window::create({ 0, 0, 320, 480 });
        page = kit::View::create({ 0, 0, 320, 480 });
        window->addSubview(page);
        manager = lumivane::ThumbnailManager::create(page, 1);
        manager->setDelegate(&delegate);
        manager->setEnabled(true);
    }
    void TearDown() override { loop->advance(kit::Seconds(5)); }

    // A shot's thumbnail as the picture intake makes it: a 300 × 400 picture with its
    // 8-point margin, 63.2 × 83.2 points when docked.
    std::shared_ptr<lumivane::ThumbnailView> shot(int index)
    {
        auto view = lumivane::ThumbnailView::create({ 0, 0, 316, 416 }, grayImage(300, 400), &delegate, index);
        manager->addPreview(view);
        return view;
    }
    void settle() { loop->advance(kit::Seconds(1)); }

    void down(kit::Point p) { window->sendTouch(1, kit::TouchPhase::Began, p, loop->now()); }
    void move(kit::Point p) { window->sendTouch(1, kit::TouchPhase::Moved, p, loop->now()); }
    void up(kit::Point p) { window->sendTouch(1, kit::TouchPhase::Ended, p, loop->now()); }
    // Moves the finger in steps of at most one point, the way the script's drag does.
    kit::Point moveTo(kit::Point from, kit::Point to)
    {
        double dx = to.x - from.x, dy = to.y - from.y;
        int steps = int(std::ceil(std::max(std::abs(dx), std::abs(dy))));
        for (int i = 1; i <= steps; ++i)
            move({ from.x + dx * i / steps, from.y + dy * i / steps });
        return to;
    }

    std::shared_ptr<kit::RunLoop> loop;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::View> page;
    RecordingDelegate delegate;
    std::shared_ptr<lumivane::ThumbnailManager> manager;
};

}
