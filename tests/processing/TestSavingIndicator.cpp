#include "processing/SavingIndicator.h"

#include "kit/foundation/Clock.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/ui/View.h"
#include "processing/CameraRoll.h"
#include "processing/PhotoRenderer.h"
#include "processing/ProcessData.h"
#include "processing/SaveQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

using namespace lumivane;
using kit::Seconds;
namespace fs = std::filesystem;

namespace {

// Holds the first write until released, so that a shot stays "being written".
class HoldingRenderer final : public PhotoRenderer {
public:
    FileOutcome makeThumbnail(const kit::Image&, const std::string&, float, int, int) override
    {
        hold();
        return FileOutcome::wasWritten();
    }
    FileOutcome makeImage(const kit::Image&, const std::string&, int, float, int, int, const ShotInfo&) override
    {
        return FileOutcome::wasWritten();
    }
    void updatePosterImage() override { }
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return held_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    void hold()
    {
        std::unique_lock lock(mutex_);
        held_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool held_ { false };
    bool released_ { false };
};

std::shared_ptr<ProcessData> shot(int number)
{
    const uint8_t pixels[1] = { 7 };
    auto image = kit::Image::copy(1, 1, 1, kit::PixelFormat::Gray8, pixels);
    return std::make_shared<ProcessData>(image, image, number, 0, 1, 1, 1, 1.0f);
}

class SavingIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = kit::RunLoop::makeMain(std::make_shared<kit::ManualClock>());
        view->setAlpha(0.0);
        queue.setSavingIndicator(indicator.get());
    }
    void TearDown() override
    {
        renderer.release();
        loop->advance(Seconds(5));
    }

    std::shared_ptr<kit::RunLoop> loop;
    TempDirectory media;
    CameraRoll roll { media.path().string() };
    HoldingRenderer renderer;
    SaveQueue queue { roll, renderer };
    kit::ViewRef view = kit::View::create({ 0, 0, 20, 20 });
    std::shared_ptr<SavingIndicator> indicator = SavingIndicator::create(queue, view.get());
};

}

TEST_F(SavingIndicatorTest, FadesInPulsesWhileAShotIsPendingAndFadesOutAfterTheQueueEmpties)
{
    queue.initializePhotoProcessingThread();
    queue.addToSaveQueue(shot(1));
    ASSERT_TRUE(renderer.waitUntilHeld());

    // Fading in over 2 s.
    EXPECT_TRUE(indicator->progressAnimating());
    EXPECT_EQ(view->alpha(), 1.0);
    EXPECT_NEAR(view->presentationAlpha(), 0.0, 1e-9);
    loop->advance(Seconds(1.0));
    EXPECT_GT(view->presentationAlpha(), 0.2);
    EXPECT_LT(view->presentationAlpha(), 0.8);
    loop->advance(Seconds(0.999));
    EXPECT_EQ(view->alpha(), 1.0);

    // Pulsing once a second between 1.0 and 0.5 while the shot is being written.
    std::vector<double> pulse;
    loop->advance(Seconds(0.001));
    for (int i = 0; i < 4; ++i) {
        pulse.push_back(view->alpha());
        loop->advance(Seconds(1.0));
    }
    EXPECT_EQ(pulse, (std::vector<double> { 0.5, 1.0, 0.5, 1.0 }));
    EXPECT_EQ(view->alpha(), 0.5);
    EXPECT_TRUE(indicator->progressAnimating());

    // The shot is written and the thread finds the queue empty; the current swing ends,
    // then the indicator fades out over 1 s.
    renderer.release();
    queue.waitTillFinishedSaving();
    EXPECT_EQ(queue.lastQueueSize(), 0.0f);
    EXPECT_EQ(view->alpha(), 0.5);
    loop->advance(Seconds(1.0));
    EXPECT_FALSE(indicator->progressAnimating());
    EXPECT_EQ(view->alpha(), 0.0);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9); // from where the swing ended
    loop->advance(Seconds(0.5));
    EXPECT_GT(view->presentationAlpha(), 0.1);

    // A record added while it fades out starts a new fade-in.
    queue.addToSaveQueue(shot(2));
    EXPECT_TRUE(indicator->progressAnimating());
    EXPECT_EQ(view->alpha(), 1.0);
    loop->advance(Seconds(2.0));
    EXPECT_EQ(view->alpha(), 0.5);
}

TEST_F(SavingIndicatorTest, MemoryWarningTurnsRedAndLowersTheBoundATenthOfASecondLater)
{
    int turnedRed = 0;
    indicator->setColorHandler([&](kit::Color color) { turnedRed += color == kit::Color::redColor(); });
    indicator->applicationDidReceiveMemoryWarning();
    EXPECT_EQ(turnedRed, 1);
    loop->advance(Seconds(0.09));
    EXPECT_EQ(queue.maxSaveQueue(), 5);
    loop->advance(Seconds(0.02));
    EXPECT_EQ(queue.maxSaveQueue(), 2);

    indicator->applicationDidReceiveMemoryWarning();
    loop->advance(Seconds(0.2));
    EXPECT_EQ(turnedRed, 2);
    EXPECT_EQ(queue.maxSaveQueue(), 2);

    // Termination cancels a pending reduction.
    SaveQueue other(roll, renderer);
    auto otherIndicator = SavingIndicator::create(other, view.get());
    otherIndicator->applicationDidReceiveMemoryWarning();
    otherIndicator->cancelPendingRequests();
    loop->advance(Seconds(0.2));
    EXPECT_EQ(other.maxSaveQueue(), 5);
}

// While pictures cannot be saved the indicator stays in view in the warning's own colour:
// red for a roll that cannot be written, orange for a full roll (neither is the memory
// warning's red-while-saving, which fades out). It goes back to its colour and fades out
// when the warning is cleared, and a pulse running meanwhile ends on the warning, not at 0.
TEST_F(SavingIndicatorTest, AWarningKeepsTheIndicatorVisibleInItsOwnColourUntilCleared)
{
    using Warning = SavingIndicator::SavingWarning;
    std::vector<kit::Color> colours;
    indicator->setColorHandler([&](kit::Color color) { colours.push_back(color); });

    indicator->setSavingWarning(Warning::CameraRollFull);
    EXPECT_EQ(colours, (std::vector<kit::Color> { kit::Color::orangeColor() }));
    EXPECT_EQ(view->alpha(), 1.0);
    loop->advance(Seconds(0.3));
    EXPECT_EQ(view->presentationAlpha(), 1.0);
    loop->advance(Seconds(10));
    EXPECT_EQ(view->presentationAlpha(), 1.0);
    indicator->setSavingWarning(Warning::CameraRollFull); // told again: nothing changes
    EXPECT_EQ(colours.size(), 1u);

    indicator->setSavingWarning(Warning::PicturesCannotBeSaved);
    EXPECT_EQ(colours.back(), kit::Color::redColor());
    EXPECT_NE(SavingIndicator::rollFullColor(), SavingIndicator::cannotSaveColor());

    // A memory warning meanwhile: the standing warning keeps its colour; red (the memory
    // warning's) once it is cleared, and the indicator fades out over 1 s.
    indicator->applicationDidReceiveMemoryWarning();
    EXPECT_EQ(colours.back(), kit::Color::redColor());
    indicator->setSavingWarning(Warning::CameraRollFull);
    indicator->applicationDidReceiveMemoryWarning();
    EXPECT_EQ(colours.back(), kit::Color::orangeColor());
    indicator->setSavingWarning(Warning::None);
    EXPECT_EQ(colours.back(), kit::Color::redColor());
    EXPECT_EQ(view->alpha(), 0.0);
    loop->advance(Seconds(1.0));
    EXPECT_EQ(view->presentationAlpha(), 0.0);

    // Shots still being written when a warning comes: the pulse goes on, then rests at 1.
    queue.initializePhotoProcessingThread();
    queue.addToSaveQueue(shot(1));
    ASSERT_TRUE(renderer.waitUntilHeld());
    indicator->setSavingWarning(Warning::PicturesCannotBeSaved);
    EXPECT_TRUE(indicator->progressAnimating());
    loop->advance(Seconds(2.5));
    EXPECT_EQ(view->alpha(), 0.5); // swinging
    renderer.release();
    queue.waitTillFinishedSaving();
    loop->advance(Seconds(1.0)); // the swing ends and finds nothing pending
    EXPECT_FALSE(indicator->progressAnimating());
    EXPECT_EQ(view->alpha(), 1.0);
    loop->advance(Seconds(5.0));
    EXPECT_EQ(view->presentationAlpha(), 1.0);
}
