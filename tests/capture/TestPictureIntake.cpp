#include "capture/PictureIntake.h"

#include "capture/CaptureSequencer.h"
#include "capture/FakeCaptureHost.h"
#include "capture/PictureIntakeHost.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "platform/PlatformGeneration.h"
#include "processing/ImageRenderer.h"
#include "processing/OptionState.h"
#include "processing/ProcessData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace kit;
using lumivane::CaptureSequencer;
using lumivane::PictureIntake;
using lumivane::ProcessData;

namespace {

class FakeIntakeHost : public lumivane::PictureIntakeHost {
public:
    explicit FakeIntakeHost(Label* label)
        : label(label)
    {
    }

    Label* burstText() override { return label; }
    const lumivane::OptionState& optionState() override { return options; }
    int orientationStatus() override { return orientation; }
    bool isSaveQueueReady() override { return ready; }
    void addToSaveQueue(std::shared_ptr<ProcessData> record) override
    {
        calls.push_back("queue " + std::to_string(record->getImageNumber()));
        records.push_back(std::move(record));
    }
    int nextImageNumber() override { return number; }
    void increaseNextImageNumber() override
    {
        ++number;
        calls.push_back("number " + std::to_string(number));
    }
    std::shared_ptr<View> createPreviewViewWithImage(const ImageRef& image, int index) override
    {
        calls.push_back("thumbnail " + std::to_string(index));
        thumbnails.push_back(image);
        return View::create(PictureIntake::previewViewFrame(*image));
    }
    void addPreview(std::shared_ptr<View> view) override { previews.push_back(std::move(view)); }
    bool previewManagerEnabled() override { return quickView; }
    bool optionsBarHidden() override { return barHidden; }
    void hideOptionsBar() override
    {
        barHidden = true;
        calls.push_back("hide bar");
    }

    Label* label;
    lumivane::OptionState options;
    int orientation { 1 };
    bool ready { true };
    int number { 42 };
    bool quickView { true };
    bool barHidden { true };
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<ProcessData>> records;
    std::vector<ImageRef> thumbnails;
    std::vector<std::shared_ptr<View>> previews;
};

ImageRef solidImage(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
    return Image::copy(width, height, width * 4, PixelFormat::BGRX, pixels.data());
}

class PictureIntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        sequencer = CaptureSequencer::create(captureHost);
        captureHost.sequencer = sequencer.get();
        intake = std::make_unique<PictureIntake>(host, *sequencer, renderer);
    }
    void TearDown() override { sequencer->cancelPendingRequests(); }
    // The camera answers the latest request.
    void deliver() { intake->cameraControllerTookPicture(picture, preview); }

    FakeCaptureHost captureHost;
    FakeIntakeHost host { captureHost.label.get() };
    lumivane::ImageRenderer renderer;
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<CaptureSequencer> sequencer;
    std::unique_ptr<PictureIntake> intake;
    ImageRef picture = solidImage(1600, 1200);
    ImageRef preview = solidImage(400, 300);
};

}

TEST_F(PictureIntakeTest, ASingleShotBecomesOneThumbnailOneRecordAndOneNumber)
{
    host.options.colorStatus = lumivane::ColorMode::Sepia;
    host.options.sizeStatus = lumivane::ImageSize::Medium;
    host.orientation = 5; // lying face up
    captureHost.zoom = 1.5f;
    sequencer->performCapture();
    captureHost.label->setHidden(false);
    deliver();

    EXPECT_TRUE(captureHost.label->isHidden());
    EXPECT_EQ(host.calls, (std::vector<std::string> { "thumbnail 42", "queue 42", "number 43" }));
    ASSERT_EQ(host.thumbnails.size(), 1u);
    EXPECT_EQ(host.thumbnails[0]->width(), 300);
    EXPECT_EQ(host.thumbnails[0]->height(), 400);
    ASSERT_EQ(host.previews.size(), 1u);
    EXPECT_EQ(host.previews[0]->frame(), Rect(0, 0, 316, 416));

    ASSERT_EQ(host.records.size(), 1u);
    const ProcessData& record = *host.records[0];
    EXPECT_EQ(record.getPreview(), preview);
    EXPECT_EQ(record.getPicture(), picture);
    EXPECT_EQ(record.getImageNumber(), 42);
    EXPECT_EQ(record.getColor(), 2);
    EXPECT_EQ(record.getSize(), 2);
    EXPECT_EQ(record.getOrientation(), 5);
    EXPECT_EQ(record.getAutoRotation(), 1);
    EXPECT_EQ(record.getZoom(), 1.5f);
    EXPECT_FALSE(sequencer->takingPicture());
    loop->advance(Seconds(1));
    EXPECT_EQ(captureHost.captures(), 1);
}

// The camera's request time, make and model go with the record, with the program's name and
// version (the older platform's on that build); properties of the wrong kind are ignored.
TEST_F(PictureIntakeTest, TheRecordCarriesTheRequestTimeTheCameraAndTheProgram)
{
    const nlohmann::json properties = { { "Source", "camera /dev/video0" }, { "Make", "HD Webcam" },
        { "Model", "HD Webcam" }, { "RequestTime", int64_t(1774749598042123) } };
    sequencer->performCapture();
    intake->cameraControllerTookPicture(picture, preview, PictureIntake::shotInfo(properties));
    lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Older);
    intake->cameraControllerTookPicture(
        picture, preview, PictureIntake::shotInfo({ { "Make", 7 }, { "Model", nullptr }, { "RequestTime", "soon" } }));

    ASSERT_EQ(host.records.size(), 2u);
    const lumivane::ShotInfo& shot = host.records[0]->getShot();
    ASSERT_TRUE(shot.requested);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(shot.requested->time_since_epoch()).count(),
        1774749598042123);
    EXPECT_EQ(shot.make, "HD Webcam");
    EXPECT_EQ(shot.model, "HD Webcam");
    EXPECT_EQ(shot.software, "Lumivane 3.0");
    const lumivane::ShotInfo& unknown = host.records[1]->getShot();
    EXPECT_FALSE(unknown.requested);
    EXPECT_EQ(unknown.make, "");
    EXPECT_EQ(unknown.model, "");
    EXPECT_EQ(unknown.software, "Lumivane 2.2");
}

TEST_F(PictureIntakeTest, ABurstNumbersItsPicturesInTurnAndRequestsEachAHundredthLater)
{
    captureHost.options.burstStatus = 1;
    sequencer->performCapture();
    for (int picture = 1; picture <= 3; ++picture) {
        ASSERT_EQ(captureHost.captures(), picture);
        deliver();
        EXPECT_EQ(sequencer->takingPicture(), picture < 3);
        loop->advance(Seconds(0.009));
        EXPECT_EQ(captureHost.captures(), picture);
        loop->advance(Seconds(0.001));
    }
    EXPECT_EQ(captureHost.captures(), 3);
    ASSERT_EQ(host.records.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(host.records[i]->getImageNumber(), 42 + i);
    EXPECT_EQ(host.number, 45);
}

TEST_F(PictureIntakeTest, ABurstFreezesTheZoomAtEachRequestAndTheOptionsAtEachArrival)
{
    captureHost.options.burstStatus = 1;
    captureHost.zoom = 1.0f;
    sequencer->performCapture(); // requests picture 1 with zoom 1.0
    captureHost.zoom = 2.0f; // changed while picture 1 is on its way
    host.options.colorStatus = lumivane::ColorMode::Red;
    deliver();
    loop->advance(Seconds(0.01)); // requests picture 2 with zoom 2.0
    captureHost.zoom = 3.0f;
    host.options.colorStatus = lumivane::ColorMode::Blue;
    host.options.rotateStatus = 1;
    host.orientation = 3;
    deliver();
    loop->advance(Seconds(0.01));
    host.options.colorStatus = lumivane::ColorMode::Grayscale;
    deliver();

    ASSERT_EQ(host.records.size(), 3u);
    std::vector<float> zooms;
    std::vector<int> colors, rotations, orientations;
    for (auto& record : host.records) {
        zooms.push_back(record->getZoom());
        colors.push_back(record->getColor());
        rotations.push_back(record->getAutoRotation());
        orientations.push_back(record->getOrientation());
    }
    EXPECT_EQ(zooms, (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    EXPECT_EQ(colors, (std::vector<int> { 4, 6, 1 }));
    EXPECT_EQ(rotations, (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ(orientations, (std::vector<int> { 1, 3, 3 }));
}

TEST_F(PictureIntakeTest, TheFirstPictureSlidesTheBarAwayOnlyWhenTheQuickViewIsOn)
{
    struct Case {
        bool quickView, barHidden;
        int slides;
    } cases[] = { { true, false, 1 }, { false, false, 0 }, { true, true, 0 } };
    for (auto [quickView, barHidden, slides] : cases) {
        host.calls.clear();
        host.previews.clear();
        host.quickView = quickView;
        host.barHidden = barHidden;
        sequencer->performCapture();
        deliver();
        EXPECT_EQ(int(std::count(host.calls.begin(), host.calls.end(), "hide bar")), slides) << quickView << barHidden;
        EXPECT_EQ(host.previews.size(), 1u); // the manager gets the thumbnail either way
    }
}

TEST_F(PictureIntakeTest, APictureBeforeTheRollIsReadIsDroppedAndTheSequenceStillSteps)
{
    LogCapture log;
    host.ready = false;
    deliver(); // the answer to the launch request
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.number, 42);
    EXPECT_TRUE(log.contains("Picture dropped"));
    EXPECT_FALSE(sequencer->takingPicture());
    loop->advance(Seconds(1));
    EXPECT_EQ(captureHost.captures(), 0);
}

TEST_F(PictureIntakeTest, TheOlderPlatformLeavesTheNextStepToTheReadyState)
{
    lumivane::setPlatformGeneration(lumivane::PlatformGeneration::Older);
    captureHost.options.burstStatus = 1;
    sequencer->performCapture();
    deliver();
    loop->advance(Seconds(1));
    EXPECT_EQ(captureHost.captures(), 1);
    EXPECT_TRUE(sequencer->takingPicture());
    EXPECT_EQ(host.records.size(), 1u);
    sequencer->cameraControllerReadyStateChanged(true);
    loop->advance(Seconds(0.01));
    EXPECT_EQ(captureHost.captures(), 2);
}
