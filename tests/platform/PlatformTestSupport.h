#pragma once

#include "kit/foundation/Clock.h"
#include "kit/foundation/RunLoop.h"
#include "kit/graphics/Image.h"
#include "platform/AudioService.h"
#include "platform/CameraController.h"
#include "platform/PlatformGeneration.h"
#include "platform/SystemServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// A main run loop on a manual clock, headless system services, the reference platform;
// the shared camera and audio service are forgotten afterwards.
struct PlatformTest : ::testing::Test {
    std::shared_ptr<kit::ManualClock> clock = std::make_shared<kit::ManualClock>();
    std::shared_ptr<kit::RunLoop> loop = kit::RunLoop::makeMain(clock);

    PlatformTest()
    {
        lumivane::SystemServices::setHeadless(true);
        lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Reference);
    }
    ~PlatformTest() override
    {
        lumivane::CameraController::resetSharedInstance();
        lumivane::CameraController::setMessageHandler(nullptr);
        lumivane::AudioService::resetShared();
        lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Reference);
        kit::RunLoop::setMain(nullptr);
    }
};

struct Pixel {
    int r, g, b;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

inline Pixel pixelAt(const kit::Image& image, int x, int y)
{
    const uint8_t* p = image.row(y) + size_t(x) * 4;
    return { p[2], p[1], p[0] };
}

inline void PrintTo(const Pixel& p, std::ostream* out)
{
    *out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// Within `tolerance` on every channel.
inline bool near(Pixel a, Pixel b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
