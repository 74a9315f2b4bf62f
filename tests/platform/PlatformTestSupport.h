#pragma once

#include "kit/foundation/Clock.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/Image.h"
#include "platform/AudioService.h"
#include "platform/CameraController.h"
#include "platform/PlatformGeneration.h"
#include "platform/SystemServices.h"
#include "support/ViewCanvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// A main run loop on a manual clock; the process-wide state (headless system services,
// the reference platform, no camera or audio service yet) is the test environment's
// (support/ProcessState.h).
struct PlatformTest : ::testing::Test {
    std::shared_ptr<kit::ManualClock> clock = std::make_shared<kit::ManualClock>();
    std::shared_ptr<kit::RunLoop> loop = kit::RunLoop::makeMain(clock);
};

using Pixel = test_support::Rgb;

inline Pixel pixelAt(const kit::Image& image, int x, int y)
{
    const uint8_t* p = image.row(y) + size_t(x) * 4;
    return { p[2], p[1], p[0] };
}

// Within `tolerance` on every channel.
inline bool near(Pixel a, Pixel b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
