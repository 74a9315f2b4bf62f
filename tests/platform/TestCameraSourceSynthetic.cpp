#include "platform/CameraSourceSynthetic.h"

#include "PlatformTestSupport.h"

#include <cstring>

using namespace lumivane;
using S = CameraSourceSynthetic;

namespace {

// The pixel at the centre of a scene-unit rectangle in an image of any size.
Pixel centreOf(const kit::Image& image, kit::Rect sceneRect)
{
    int x = int(sceneRect.midX() * image.width() / S::sceneWidth);
    int y = int(sceneRect.midY() * image.height() / S::sceneHeight);
    return pixelAt(image, x, y);
}

bool samePixels(const kit::Image& a, const kit::Image& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4))
            return false;
    }
    return true;
}

}

TEST(CameraSourceSynthetic, SceneHasItsColourAreasAtEverySize)
{
    for (auto [width, height] : { std::pair { 1600, 1200 }, { 400, 300 }, { 640, 480 } }) {
        SCOPED_TRACE(width);
        auto frame = S::renderScene(7, width, height);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), width);
        EXPECT_EQ(frame->height(), height);
        EXPECT_EQ(centreOf(*frame, S::redArea), (Pixel { 255, 0, 0 }));
        EXPECT_EQ(centreOf(*frame, S::greenArea), (Pixel { 0, 255, 0 }));
        EXPECT_EQ(centreOf(*frame, S::blueArea), (Pixel { 0, 0, 255 }));
        EXPECT_TRUE(near(centreOf(*frame, S::faceArea), { 232, 184, 150 }));
        // The checker alternates pixel by pixel.
        int cx = int(S::checkerArea.midX() * width / S::sceneWidth),
            cy = int(S::checkerArea.midY() * height / S::sceneHeight);
        Pixel a = pixelAt(*frame, cx, cy), b = pixelAt(*frame, cx + 1, cy), c = pixelAt(*frame, cx, cy + 1);
        EXPECT_EQ(a, (Pixel { 255 - b.r, 255 - b.g, 255 - b.b }));
        EXPECT_EQ(b, c);
        EXPECT_TRUE(a.r == 0 || a.r == 255);
    }
}

TEST(CameraSourceSynthetic, AFrameDependsOnlyOnItsNumberAndTheBallMoves)
{
    auto first = S::renderScene(40, 400, 300);
    auto again = S::renderScene(40, 400, 300);
    auto next = S::renderScene(41, 400, 300);
    EXPECT_TRUE(samePixels(*first, *again));
    EXPECT_FALSE(samePixels(*first, *next));

    // The ball's centre is where the ball is, and it left its old place behind.
    kit::Point ball = S::ballCentre(10), later = S::ballCentre(40);
    ASSERT_GT(std::abs(ball.x - later.x), 120);
    auto frame = S::renderScene(10, 1600, 1200);
    EXPECT_TRUE(near(pixelAt(*frame, int(ball.x), int(ball.y)), { 255, 236, 80 }));
    EXPECT_FALSE(near(pixelAt(*frame, int(later.x), int(later.y)), { 255, 236, 80 }, 40));
}

TEST_F(PlatformTest, SyntheticSourceDeliversThirtyFramesASecondOnTheRunLoop)
{
    S source;
    int frames = 0;
    ASSERT_TRUE(source.start([&] { ++frames; }, nullptr).ok());
    EXPECT_FALSE(source.hasFrame()) << "no frame inside start()";
    EXPECT_EQ(source.currentFrame(400, 300), nullptr);

    loop->advance(S::frameInterval);
    EXPECT_EQ(frames, 1);
    loop->advance(kit::Seconds(1));
    EXPECT_EQ(frames, 31);
    EXPECT_EQ(source.frameNumber(), 31u);

    // The current frame is the scene of the current number.
    auto frame = source.currentFrame(400, 300);
    EXPECT_TRUE(samePixels(*frame, *S::renderScene(31, 400, 300)));

    // A frame handed out stays as it was when the next one is drawn.
    loop->advance(S::frameInterval);
    auto newer = source.currentFrame(400, 300);
    EXPECT_TRUE(samePixels(*frame, *S::renderScene(31, 400, 300)));
    EXPECT_TRUE(samePixels(*newer, *S::renderScene(32, 400, 300)));

    source.stop();
    loop->advance(kit::Seconds(1));
    EXPECT_EQ(frames, 32);
}

TEST_F(PlatformTest, SyntheticLiveFramesAreDrawnAheadOnTheSourcesThreadAndStayTheScene)
{
    S source;
    ASSERT_TRUE(source.start([] {}, nullptr).ok());
    loop->advance(S::frameInterval);

    // The first frame at a size is drawn when asked for; each next one at that size ahead.
    struct Step {
        int frames; // frame intervals before asking
        int width, height;
        uint64_t drawnAhead; // of those given so far
    };
    const Step steps[] = {
        { 0, 400, 300, 0 }, { 1, 400, 300, 1 }, { 1, 400, 300, 2 },
        { 1, 640, 480, 2 }, // a new size: drawn when asked, the one drawn ahead is dropped
        { 1, 640, 480, 3 }, { 3, 640, 480, 3 }, // frames went by unseen: the one drawn ahead is not the current
        { 1, 640, 480, 4 }, { 0, 640, 480, 4 }, // the same frame again is not drawn ahead twice
    };
    for (const Step& step : steps) {
        loop->advance(S::frameInterval * step.frames);
        SCOPED_TRACE(source.frameNumber());
        auto frame = source.currentFrame(step.width, step.height);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(samePixels(*frame, *S::renderScene(source.frameNumber(), step.width, step.height)));
        EXPECT_EQ(source.framesDrawnAhead(), step.drawnAhead);
    }
}

// The first picture costs what any other does: the stills it needs are drawn at start, off
// the main thread, and a live frame at another size draws only its own.
TEST_F(PlatformTest, SyntheticStillsOfThePicturesSizesAreDrawnWhenTheSourceStarts)
{
    S source;
    ASSERT_TRUE(source.start([] {}, nullptr).ok());
    source.waitForPreparedStills();
    EXPECT_EQ(source.stillsDrawn(), 2u) << "the picture's and the preview's";

    loop->advance(S::frameInterval);
    auto picture = source.frameJob(1600, 1200)();
    auto preview = source.frameJob(400, 300)();
    EXPECT_EQ(source.stillsDrawn(), 2u);
    ASSERT_TRUE(picture && preview);
    EXPECT_TRUE(samePixels(*picture, *S::renderScene(1, 1600, 1200)));
    EXPECT_TRUE(samePixels(*preview, *S::renderScene(1, 400, 300)));

    auto live = source.currentFrame(640, 480);
    EXPECT_EQ(source.stillsDrawn(), 3u);
    EXPECT_TRUE(samePixels(*live, *S::renderScene(1, 640, 480)));
}
