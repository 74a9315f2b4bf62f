// The option state: its load at launch, its save, the setters and the orientation.

#include "app/core/AppTestSupport.h"

#include "capture/SnapButtonView.h"
#include "kit/ui/ImageView.h"

using namespace kit;
using namespace lumivane;
using app_test::AppFixture;
using nlohmann::json;

namespace {

class SettingsTest : public AppFixture { };

struct Options {
    int color, burst, timer, level, zoom, rotate, size, preview, ring, sound, show, dock;
    friend bool operator==(const Options&, const Options&) = default;
};

Options optionsOf(const LumivaneAppDelegate& d)
{
    return { d.colorStatus, d.burstStatus, d.timerStatus, d.levelStatus, d.zoomStatus, d.rotateStatus, d.sizeStatus,
        d.previewState, d.touchRingRadius, d.soundStatus, d.previewShow, d.dockSide };
}

void PrintTo(const Options& o, std::ostream* out)
{
    *out << "color " << o.color << " burst " << o.burst << " timer " << o.timer << " level " << o.level << " zoom "
         << o.zoom << " rotate " << o.rotate << " size " << o.size << " preview " << o.preview << " ring " << o.ring
         << " sound " << o.sound << " show " << o.show << " dock " << o.dock;
}

TEST_F(SettingsTest, StoredValuesLoadUnchangedAndMissingKeysReadAsTheirDefaults)
{
    struct Case {
        const char* what;
        json stored;
        Options expected;
    };
    const Case cases[] = {
        { "empty store: all 0, the quick view docked right", json::object(), { 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1, 1 } },
        { "quick view off", { { "PreviewState", 0 } }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
        { "quick view left", { { "PreviewState", 1 } }, { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0 } },
        { "every key, out-of-range values kept",
            { { "ColorMode", 9 }, { "BurstMode", 1 }, { "TimerMode", 3 }, { "LevelerMode", 1 }, { "ZoomMode", 1 },
                { "RotateMode", 1 }, { "ImageSize", 7 }, { "PreviewState", 2 }, { "TouchRingSize", 2 },
                { "QuietMode", 1 } },
            { 9, 1, 3, 1, 1, 1, 7, 2, 2, 1, 1, 1 } },
        { "numbers stored as text", { { "ColorMode", "4" }, { "PreviewState", "1" } }, { 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        storeSettings(c.stored);
        launch();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(optionsOf(*delegate), c.expected);
        EXPECT_EQ(delegate->getSettings(), &UserDefaults::standardUserDefaults());
    }
}

TEST_F(SettingsTest, LaunchAppliesTheLevelAidAndTheZoomGestureFromTheLoadedValues)
{
    storeSettings({ { "LevelerMode", 1 }, { "ZoomMode", 1 } });
    launch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(delegate->getLevelerImage()->isHidden());
    EXPECT_FALSE(delegate->getSnapButton()->getZoomEnabled());

    delegate->setLevelStatus(0);
    EXPECT_TRUE(delegate->getLevelerImage()->isHidden());
    delegate->setZoomStatus(0);
    EXPECT_TRUE(delegate->getSnapButton()->getZoomEnabled());
    EXPECT_EQ(delegate->zoomStatus, 0);
}

TEST_F(SettingsTest, SavingWritesEveryKeyAndFlushesAndTwoSavesWriteTheSame)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    delegate->setColorStatus(2);
    delegate->setBurstStatus(1);
    delegate->setTimerStatus(3);
    delegate->setLevelStatus(1);
    delegate->setZoomStatus(1);
    delegate->setRotateStatus(1);
    delegate->setSizeStatus(2);
    delegate->setPreviewState(1);
    delegate->setTouchRingSize(2);
    delegate->setQuietStatus(1);
    // The setters change memory only.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    delegate->saveSettings();
    json saved = savedSettings();
    json expected = { { "ColorMode", 2 }, { "BurstMode", 1 }, { "TimerMode", 3 }, { "LevelerMode", 1 }, { "ZoomMode", 1 },
        { "RotateMode", 1 }, { "ImageSize", 2 }, { "PreviewState", 1 }, { "TouchRingSize", 2 }, { "QuietMode", 1 },
        { "OptionsBarPageNumber", 0 }, { "OptionsBarHidden", true } };
    EXPECT_EQ(saved, expected);

    // "OptionsBarHidden" follows the bar, not an option.
    loop->advance(Seconds(0.5));
    delegate->saveSettings();
    expected["OptionsBarHidden"] = false;
    EXPECT_EQ(savedSettings(), expected);
    delegate->saveSettings();
    EXPECT_EQ(savedSettings(), expected);
}

TEST_F(SettingsTest, TheQuickViewSettingDerivesItsDockSide)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        int state, show, dock;
    };
    for (Case c : { Case { 1, 1, 0 }, Case { 0, 0, 1 }, Case { 2, 1, 1 }, Case { 1, 1, 0 }, Case { 0, 0, 1 } }) {
        delegate->setPreviewState(c.state);
        EXPECT_EQ(delegate->previewState, c.state);
        EXPECT_EQ(delegate->previewShow, c.show) << c.state;
        EXPECT_EQ(delegate->dockSide, c.dock) << c.state;
    }
}

TEST_F(SettingsTest, OptionActionsFromButtonsSetTheirOptions)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    auto button = View::create();
    button->setTag(2);
    for (const char* selector : { "setColorStatus:", "setTimerStatus:", "setSizeStatus:", "setTouchRingSize:" })
        EXPECT_TRUE(delegate->invokeSelector(selector, button.get())) << selector;
    EXPECT_EQ(delegate->colorStatus, 2);
    EXPECT_EQ(delegate->timerStatus, 2);
    EXPECT_EQ(delegate->sizeStatus, 2);
    EXPECT_EQ(delegate->touchRingRadius, 2);
    EXPECT_EQ(delegate->getSnapButton()->getTouchRingRadius(), 65);
}

TEST_F(SettingsTest, EveryReportedOrientationIsStoredUnfiltered)
{
    Device::currentDevice().setOrientation(3);
    launch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(delegate->orientationStatus, 3);
    EXPECT_TRUE(Device::currentDevice().isGeneratingDeviceOrientationNotifications());
    for (int orientation : { 5, 6, 0, 2, 1, 4 }) {
        Device::currentDevice().setOrientation(orientation);
        EXPECT_EQ(delegate->orientationStatus, orientation);
    }
    // Another object's notification of the same name is not the device's.
    kit::Object other;
    NotificationCenter::defaultCenter().postNotification(Device::orientationDidChangeNotification, &other);
    EXPECT_EQ(delegate->orientationStatus, 4);
}

TEST_F(SettingsTest, AChangeIsLostWhenTheProcessEndsWithoutSaving)
{
    storeSettings({ { "ColorMode", 1 } });
    launch();
    ASSERT_FALSE(HasFatalFailure());
    delegate->setColorStatus(5);
    // No resign-active, no termination: the store still holds the old value.
    EXPECT_EQ(savedSettings(), json({ { "ColorMode", 1 } }));
}

}
