#include "capture/CaptureSequencer.h"

#include "capture/FakeCaptureHost.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "platform/PlatformGeneration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit;
using lumivane::CaptureSequencer;
using lumivane::TimerMode;

namespace {

class CaptureSequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        sequencer = CaptureSequencer::create(host);
        host.sequencer = sequencer.get();
    }
    void TearDown() override
    {
        sequencer->cancelPendingRequests();
        loop->advance(Seconds(1));
    }
    void advance(double seconds) { loop->advance(Seconds(seconds)); }
    // What the picture intake does when a picture has been taken in.
    void pictureArrives() { sequencer->continueSequence(); }
    // A plain press then sounds, takes one picture and ends with it.
    void expectAPressToShoot()
    {
        host.calls.clear();
        sequencer->performCapture();
        EXPECT_EQ(host.count("sound"), 1);
        EXPECT_EQ(host.captures(), 1);
        pictureArrives();
        EXPECT_FALSE(sequencer->takingPicture());
    }

    FakeCaptureHost host;
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<CaptureSequencer> sequencer;
};

}

TEST_F(CaptureSequencerTest, AnImmediateShotReportsClosesTheTabAndAsksForOnePicture)
{
    host.zoom = 1.7f;
    host.deleteShowing = true;
    EXPECT_FALSE(sequencer->snapEnabled());
    sequencer->performCapture();
    EXPECT_EQ(host.calls, (std::vector<std::string> { "event TakePicture", "hideDelete", "sound", "capture 0" }));
    EXPECT_TRUE(sequencer->takingPicture());
    EXPECT_FALSE(sequencer->snapEnabled());
    EXPECT_EQ(sequencer->burstCount(), 4);
    EXPECT_EQ(sequencer->zoomValue(), 1.7f);

    pictureArrives();
    EXPECT_FALSE(sequencer->takingPicture());
    EXPECT_TRUE(sequencer->snapEnabled());
    advance(1);
    EXPECT_EQ(host.captures(), 1);
}

TEST_F(CaptureSequencerTest, QuietModeTakesThePictureWithoutTheSoundButWithTheZoom)
{
    host.options.soundStatus = 1;
    host.zoom = 2.5f;
    sequencer->performCapture();
    EXPECT_EQ(host.count("sound"), 0);
    EXPECT_EQ(host.captures(), 1);
    EXPECT_EQ(sequencer->zoomValue(), 2.5f);
}

TEST_F(CaptureSequencerTest, TheCountdownShowsEachFigureForASecondThenAsksForThePicture)
{
    for (TimerMode status : { TimerMode::TwoSeconds, TimerMode::FiveSeconds, TimerMode::TenSeconds }) {
        int n = int(lumivane::countdownLength(status).count());
        SCOPED_TRACE(n);
        host.calls.clear();
        host.options.timerStatus = status;
        sequencer->performCapture();
        EXPECT_EQ(host.label->textColor(), Color::yellowColor());
        EXPECT_TRUE(sequencer->cancelSheet()->isVisible());
        EXPECT_EQ(sequencer->cancelSheet()->superview(), host.page.get());
        EXPECT_TRUE(host.label->isHidden());
        advance(0.999);
        EXPECT_TRUE(host.label->isHidden());
        for (int k = 1; k <= n; ++k) {
            advance(k == 1 ? 0.001 : 1.0);
            EXPECT_FALSE(host.label->isHidden()) << k;
            EXPECT_EQ(host.label->text(), std::to_string(n - k + 1));
        }
        advance(1.0);
        EXPECT_TRUE(host.label->isHidden());
        EXPECT_FALSE(sequencer->isCountingDown());
        EXPECT_FALSE(sequencer->cancelSheet()->isVisible());
        advance(0.009);
        EXPECT_EQ(host.captures(), 0);
        advance(0.002);
        EXPECT_EQ(host.calls, (std::vector<std::string> { "event TakePicture", "hideDelete", "sound", "capture 0" }));
        pictureArrives();
        EXPECT_FALSE(sequencer->takingPicture());
        advance(2);
        EXPECT_EQ(host.captures(), 1);
    }
}

TEST_F(CaptureSequencerTest, ABurstAfterACountdownTakesThreePicturesEachAHundredthAfterTheLastArrived)
{
    host.options.timerStatus = TimerMode::TenSeconds;
    host.options.burstStatus = 1;
    sequencer->performCapture();
    advance(11.01);
    ASSERT_EQ(host.captures(), 1);
    std::vector<float> zooms { sequencer->zoomValue() };
    for (int picture = 2; picture <= 3; ++picture) {
        host.zoom += 0.5f; // every picture of a burst reads the zoom afresh
        pictureArrives();
        EXPECT_TRUE(sequencer->takingPicture());
        advance(0.009);
        EXPECT_EQ(host.captures(), picture - 1);
        advance(0.001);
        EXPECT_EQ(host.captures(), picture);
        zooms.push_back(sequencer->zoomValue());
    }
    pictureArrives();
    EXPECT_FALSE(sequencer->takingPicture());
    advance(1);
    EXPECT_EQ(host.captures(), 3);
    EXPECT_EQ(zooms, (std::vector<float> { 1.0f, 1.5f, 2.0f }));
}

TEST_F(CaptureSequencerTest, CancellingTheCountdownTakesNoPictureAndTheNextPressIsAccepted)
{
    host.options.timerStatus = TimerMode::TwoSeconds;
    sequencer->performCapture();
    advance(2.5);
    ASSERT_FALSE(host.label->isHidden());
    auto* sheet = sequencer->cancelSheet();
    EXPECT_EQ(sheet->frame(), Rect(0, 427, 320, 53));
    EXPECT_EQ(sheet->numberOfButtons(), 1);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Cancel Timer");
    EXPECT_EQ(sheet->actionSheetStyle(), ActionSheetStyle::BlackTranslucent);
    EXPECT_EQ(sheet->delegate(), &host);

    sheet->clickButtonAtIndex(0);
    EXPECT_TRUE(host.label->isHidden());
    EXPECT_FALSE(sequencer->takingPicture());
    EXPECT_FALSE(sequencer->isCountingDown());
    advance(20);
    EXPECT_EQ(host.captures(), 0);
    EXPECT_EQ(sheet->superview(), nullptr);

    // The same sheet comes back with the next countdown.
    sequencer->performCapture();
    EXPECT_EQ(host.count("event TakePicture"), 2);
    EXPECT_EQ(sequencer->cancelSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    advance(3.01);
    EXPECT_EQ(host.captures(), 1);

    // A cancel once no countdown runs touches no timer.
    sequencer->stopTimer();
    EXPECT_FALSE(sequencer->isCountingDown());
}

TEST_F(CaptureSequencerTest, TheBurstOptionChangedDuringACountdownTakesEffectAtItsEnd)
{
    struct Case {
        int atPress, changedTo, pictures;
    } cases[] = { { 0, 1, 3 }, { 1, 0, 1 } };
    for (auto [atPress, changedTo, pictures] : cases) {
        SCOPED_TRACE(atPress);
        host.calls.clear();
        host.options.burstStatus = atPress;
        host.options.timerStatus = TimerMode::TwoSeconds;
        sequencer->performCapture();
        advance(1.5);
        host.options.burstStatus = changedTo;
        advance(1.51);
        for (int i = 0; i < 4 && sequencer->takingPicture(); ++i) {
            pictureArrives();
            advance(0.01);
        }
        EXPECT_FALSE(sequencer->takingPicture());
        EXPECT_EQ(host.captures(), pictures);
    }
}

TEST_F(CaptureSequencerTest, ATimerShortenedDuringItsCountdownEndsItAtTheNextTick)
{
    host.options.timerStatus = TimerMode::TenSeconds;
    sequencer->performCapture();
    advance(5.5);
    ASSERT_EQ(host.label->text(), "6");
    host.options.timerStatus = TimerMode::TwoSeconds; // two seconds: fewer than the ticks already counted
    advance(0.5);
    EXPECT_TRUE(host.label->isHidden());
    EXPECT_FALSE(sequencer->isCountingDown());
    advance(0.01);
    EXPECT_EQ(host.captures(), 1);
}

TEST_F(CaptureSequencerTest, PressesAreDroppedWhileASequenceRunsOrTheQueueIsFull)
{
    LogCapture log;
    host.queueFull = true;
    sequencer->performCapture();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(sequencer->takingPicture());
    EXPECT_TRUE(log.contains("Saving to disk Wait!!!"));

    // Room again once the processing thread has taken a record.
    host.queueFull = false;
    host.options.timerStatus = TimerMode::TwoSeconds;
    sequencer->performCapture();
    EXPECT_EQ(host.count("event TakePicture"), 1);
    advance(1.5);
    sequencer->performCapture(); // during the countdown
    sequencer->hardwareSnap();
    EXPECT_EQ(host.count("event TakePicture"), 1);
    advance(1.51);
    sequencer->performCapture(); // while the picture is awaited
    EXPECT_EQ(host.count("event TakePicture"), 1);
    EXPECT_EQ(host.captures(), 1);
}

TEST_F(CaptureSequencerTest, PressesAreRefusedUntilTheQueueIsReadyAndWhenTheRollIsFull)
{
    LogCapture log;
    host.queueReady = false;
    host.queueStarted = false;
    sequencer->performCapture();
    EXPECT_TRUE(host.calls.empty()); // no shutter sound for a shot that could not be saved
    // The line says what keeps the press back: the thread's start, then the scan.
    EXPECT_TRUE(log.contains(
        "Not ready to take pictures yet: the processing thread has not started, the camera roll is not read yet"));
    host.queueStarted = true;
    sequencer->performCapture();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(log.contains("Not ready to take pictures yet: the camera roll is still being read"));

    host.queueReady = true;
    host.rollFull = true;
    sequencer->performCapture();
    EXPECT_EQ(host.calls, (std::vector<std::string> { "red" }));
    EXPECT_FALSE(sequencer->takingPicture());
    EXPECT_TRUE(log.contains("Camera roll full"));
}

// A press that could not become a saved picture is refused before the shutter sounds, from
// the screen and from the volume buttons alike, and the next press after the cause is gone
// is accepted.
TEST_F(CaptureSequencerTest, PressesAreRefusedWithoutACameraOrWhilePicturesCannotBeSaved)
{
    struct Case {
        const char* name;
        void (*breakIt)(FakeCaptureHost&);
        const char* logLine;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "no camera", [](FakeCaptureHost& h) { h.cameraPresent = false; }, "No camera: picture refused", {} },
        { "no frame yet (a camera just switched to)", [](FakeCaptureHost& h) { h.cameraFrame = false; },
            "No picture from the camera yet: picture refused", {} },
        { "roll not writable", [](FakeCaptureHost& h) { h.rollWritable = false; }, "Pictures cannot be saved",
            { "recheck" } },
        { "roll full", [](FakeCaptureHost& h) { h.rollFull = true; }, "Camera roll full", { "red" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        host.calls.clear();
        c.breakIt(host);
        sequencer->performCapture();
        sequencer->hardwareSnap();
        std::vector<std::string> twice = c.calls;
        twice.insert(twice.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(host.calls, twice);
        EXPECT_FALSE(sequencer->takingPicture());
        EXPECT_TRUE(sequencer->snapEnabled());
        EXPECT_TRUE(log.contains(c.logLine));

        host.cameraPresent = true;
        host.cameraFrame = true;
        host.rollWritable = true;
        host.rollFull = false;
        expectAPressToShoot();
    }
}

// A camera switched or gone during a countdown, or between the pictures of a burst, ends
// the sequence at its next picture without the shutter sound; the next press is accepted.
TEST_F(CaptureSequencerTest, ASequenceWhoseCameraLostItsPictureEndsWithoutTheSound)
{
    struct Case {
        const char* name;
        bool burst;
        void (*breakIt)(FakeCaptureHost&);
        const char* logLine;
    };
    const Case cases[] = {
        { "countdown, camera switched", false, [](FakeCaptureHost& h) { h.cameraFrame = false; },
            "No picture from the camera now" },
        { "countdown, camera gone", false, [](FakeCaptureHost& h) { h.cameraPresent = false; }, "No camera now" },
        { "burst, camera switched", true, [](FakeCaptureHost& h) { h.cameraFrame = false; },
            "No picture from the camera now" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        host.calls.clear();
        host.options.timerStatus = c.burst ? TimerMode::Off : TimerMode::TwoSeconds;
        host.options.burstStatus = c.burst ? 1 : 0;
        sequencer->performCapture();
        int captures = 0;
        if (c.burst) {
            ASSERT_EQ(host.captures(), 1);
            captures = 1;
            c.breakIt(host);
            pictureArrives(); // the burst's second picture is due a hundredth later
        } else {
            advance(1.5);
            c.breakIt(host);
        }
        advance(3);
        EXPECT_EQ(host.count("sound"), captures);
        EXPECT_EQ(host.captures(), captures);
        EXPECT_FALSE(sequencer->takingPicture());
        EXPECT_TRUE(sequencer->snapEnabled());
        EXPECT_TRUE(log.contains(c.logLine));

        host.cameraPresent = true;
        host.cameraFrame = true;
        host.options.timerStatus = TimerMode::Off;
        host.options.burstStatus = 0;
        expectAPressToShoot();
    }
}

TEST_F(CaptureSequencerTest, AVolumePressShootsWhileTheDeleteTabShowsAndClosesIt)
{
    host.deleteShowing = true;
    EXPECT_FALSE(sequencer->snapEnabled());
    sequencer->hardwareSnap();
    EXPECT_FALSE(host.deleteShowing);
    EXPECT_EQ(host.captures(), 1);
    EXPECT_EQ(sequencer->buttonMutex(), 0);
}

TEST_F(CaptureSequencerTest, AVolumeChangeDuringPerformCaptureIsIgnoredAndClearsTheGuard)
{
    int reentries = 0;
    host.onUsageEvent = [&] {
        ++reentries;
        sequencer->hardwareSnap();
        EXPECT_EQ(sequencer->buttonMutex(), 0);
    };
    sequencer->hardwareSnap();
    EXPECT_EQ(reentries, 1);
    EXPECT_EQ(host.captures(), 1);
    EXPECT_EQ(sequencer->buttonMutex(), 0);

    host.onUsageEvent = nullptr;
    pictureArrives();
    sequencer->hardwareSnap();
    EXPECT_EQ(host.captures(), 2);
}

TEST_F(CaptureSequencerTest, ACaptureTheCameraCannotTakeEndsTheSequence)
{
    LogCapture log;
    host.options.burstStatus = 1;
    sequencer->performCapture();
    pictureArrives();
    advance(0.01);
    ASSERT_EQ(host.captures(), 2);
    sequencer->cameraFailedToCapture();
    EXPECT_FALSE(sequencer->takingPicture());
    EXPECT_TRUE(log.contains("the capture sequence ends"));
    advance(1);
    EXPECT_EQ(host.captures(), 2);
    sequencer->performCapture();
    EXPECT_EQ(host.captures(), 3);

    // A failure no sequence waits for (a countdown is running) changes nothing.
    host.options.burstStatus = 0;
    sequencer->cancelPendingRequests();
    sequencer->resetCaptureState();
    host.options.timerStatus = TimerMode::TwoSeconds;
    sequencer->performCapture();
    sequencer->cameraFailedToCapture();
    EXPECT_TRUE(sequencer->takingPicture());
    advance(3.01);
    EXPECT_EQ(host.captures(), 4);
}

TEST_F(CaptureSequencerTest, TheOlderPlatformAsksWithoutAnArgumentAndContinuesOnTheReadyState)
{
    lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Older);
    host.options.burstStatus = 1;
    sequencer->performCapture();
    EXPECT_EQ(host.calls.back(), "capture");
    for (int picture = 2; picture <= 3; ++picture) {
        sequencer->cameraControllerReadyStateChanged(false); // the capture started
        sequencer->cameraControllerReadyStateChanged(true); // the picture was delivered
        EXPECT_TRUE(sequencer->takingPicture());
        advance(0.01);
        EXPECT_EQ(host.captures(), picture);
    }
    sequencer->cameraControllerReadyStateChanged(true);
    EXPECT_FALSE(sequencer->takingPicture());
    advance(1);
    EXPECT_EQ(host.captures(), 3);

    // The reference platform only logs its ready state.
    lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Reference);
    LogCapture log;
    sequencer->performCapture();
    sequencer->cameraControllerReadyStateChanged(true);
    EXPECT_TRUE(sequencer->takingPicture());
    EXPECT_TRUE(log.contains("isReady 1, burstCount 1"));
}

TEST_F(CaptureSequencerTest, TheOlderPlatformShootsOnlyForRingtoneVolumeAndSpringsTheVolumeBack)
{
    lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Older);
    sequencer->setOldVolume(0.5f);
    // Setting the volume posts the change notification at once, as the audio service does.
    host.onVolumeSet = [&] { sequencer->hardwareSnap(); };

    host.volume = 0.5625f;
    sequencer->hardwareSnap();
    EXPECT_EQ(host.captures(), 1);
    EXPECT_EQ(host.volume, 0.5f);
    EXPECT_EQ(host.count("volume 0.500000"), 1);
    EXPECT_EQ(sequencer->buttonMutex(), 0); // cleared by the reset's own notification
    pictureArrives();

    // Another category: no picture, the volume still springs back.
    host.category = "Audio/Video";
    host.volume = 0.4375f;
    sequencer->hardwareSnap();
    EXPECT_EQ(host.captures(), 1);
    EXPECT_EQ(host.volume, 0.5f);
    EXPECT_EQ(sequencer->buttonMutex(), 0);

    // A change that left the volume where it was needs no reset, and so leaves no guard set
    // to swallow the next press.
    host.category = "Ringtone";
    sequencer->hardwareSnap();
    EXPECT_EQ(host.captures(), 2);
    EXPECT_EQ(host.count("volume 0.500000"), 2);
    EXPECT_EQ(sequencer->buttonMutex(), 0);
    pictureArrives();
    host.volume = 0.375f;
    sequencer->hardwareSnap();
    EXPECT_EQ(host.captures(), 3);
}

TEST_F(CaptureSequencerTest, ADelayedSnapKeepsTheSequencerAliveAndCancellingDropsIt)
{
    host.options.burstStatus = 1;
    sequencer->performCapture();
    pictureArrives();
    std::weak_ptr<CaptureSequencer> weak = sequencer;
    sequencer->cancelPendingRequests();
    advance(1);
    EXPECT_EQ(host.captures(), 1);

    pictureArrives(); // the burst goes on with the next request
    host.sequencer = nullptr;
    sequencer.reset();
    ASSERT_FALSE(weak.expired());
    advance(0.01);
    EXPECT_EQ(host.captures(), 2);
    EXPECT_TRUE(weak.expired());
    sequencer = CaptureSequencer::create(host);
}
