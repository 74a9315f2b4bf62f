#include "platform/AudioService.h"

#include "PlatformTestSupport.h"
#include "kit/foundation/NotificationCenter.h"
#include "platform/VolumeButtons.h"

using namespace lumivane;

namespace {

// Counts volume notifications seen from a given sender (null: any).
struct VolumeObserver : kit::Object {
    std::vector<const kit::Object*> senders;
    explicit VolumeObserver(const kit::Object* sender)
    {
        kit::NotificationCenter::defaultCenter().addObserver(this, AudioService::volumeDidChangeNotification, sender,
            [this](const kit::Notification& n) { senders.push_back(n.object); });
    }
    ~VolumeObserver() override { kit::NotificationCenter::defaultCenter().removeObserver(this); }
};

}

TEST_F(PlatformTest, ActiveCategoryIsRingtoneWhileNothingElsePlays)
{
    auto audio = AudioService::sharedAVSystemController();
    EXPECT_EQ(audio, AudioService::sharedAVSystemController());
    float volume = -1;
    std::string name;
    ASSERT_TRUE(audio->getActiveCategoryVolume(volume, name));
    EXPECT_EQ(name, "Ringtone");
    EXPECT_FLOAT_EQ(volume, 0.5f);
    audio->setOtherAudioPlaying(true);
    audio->getActiveCategoryVolume(volume, name);
    EXPECT_NE(name, "Ringtone");
}

TEST_F(PlatformTest, VolumePressStepsTheVolumeAndPostsFromTheAudioServiceEvenAtTheEnds)
{
    auto audio = AudioService::sharedAVSystemController();
    VolumeObserver fromService(audio.get()), fromAnyone(nullptr);
    kit::Object stranger;
    VolumeObserver fromStranger(&stranger);

    VolumeButtons::press(true);
    EXPECT_FLOAT_EQ(audio->volume(), 0.5f + AudioService::volumeStep);
    VolumeButtons::press(false);
    VolumeButtons::press(false);
    EXPECT_FLOAT_EQ(audio->volume(), 0.5f - AudioService::volumeStep);
    EXPECT_EQ(fromService.senders.size(), 3u);
    EXPECT_EQ(fromAnyone.senders, fromService.senders);
    EXPECT_EQ(fromService.senders[0], audio.get());
    EXPECT_TRUE(fromStranger.senders.empty());

    // At the top the volume stays, but the press is still heard.
    audio->setActiveCategoryVolumeTo(2.0f);
    EXPECT_FLOAT_EQ(audio->volume(), 1.0f);
    size_t heard = fromService.senders.size();
    VolumeButtons::press(true);
    EXPECT_FLOAT_EQ(audio->volume(), 1.0f);
    EXPECT_EQ(fromService.senders.size(), heard + 1);
}

TEST_F(PlatformTest, AHandlerThatResetsTheVolumeHearsTheResetAndTheVolumeSpringsBack)
{
    // The older platform's volume handler: act on a press, then put the volume back and
    // ignore the notification that the reset causes.
    auto audio = AudioService::sharedAVSystemController();
    float oldVolume;
    std::string name;
    audio->getActiveCategoryVolume(oldVolume, name);
    int buttonMutex = 0, captures = 0;
    kit::Object handler;
    kit::NotificationCenter::defaultCenter().addObserver(
        &handler, AudioService::volumeDidChangeNotification, audio.get(), [&](const kit::Notification& n) {
            if (buttonMutex) {
                buttonMutex = 0;
                return;
            }
            auto* service = static_cast<AudioService*>(n.object);
            float volume;
            std::string category;
            service->getActiveCategoryVolume(volume, category);
            if (category == "Ringtone")
                ++captures;
            buttonMutex = 1;
            service->setActiveCategoryVolumeTo(oldVolume);
        });
    for (bool up : { true, true, false, true })
        VolumeButtons::press(up);
    kit::NotificationCenter::defaultCenter().removeObserver(&handler);
    EXPECT_EQ(captures, 4);
    EXPECT_EQ(buttonMutex, 0);
    EXPECT_FLOAT_EQ(audio->volume(), oldVolume);
}
