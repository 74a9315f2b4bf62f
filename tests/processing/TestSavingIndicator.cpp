#include "processing/SavingIndicator.h"

#include "kit/foundation/Clock.h"
#include "kit/foundation/RunLoop.h"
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

class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "lumivane-indicator-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Holds the first write until released, so that a shot stays "being written".
class HoldingRenderer final : public PhotoRenderer {
public:
    void makeThumbnail(const kit::Image&, const std::string&, float, int, int) override { hold(); }
    void makeImage(const kit::Image&, const std::string&, int, float, int, int) override { }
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
    Folder media;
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
    indicator->setTurnRedHandler([&] { ++turnedRed; });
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
