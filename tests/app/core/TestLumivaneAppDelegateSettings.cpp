// The option state: its load at launch, its save, the setters and the orientation.

#include "app/core/AppTestSupport.h"

#include "capture/SnapButtonView.h"
#include "kit/ui/ImageView.h"
#include "optionsbar/MenuScrollView.h"
#include "optionsbar/ScrollerButton.h"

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
    const OptionState& o = d.getOptionState();
    return { int(o.colorStatus), o.burstStatus, int(o.timerStatus), o.levelStatus, o.zoomStatus, o.rotateStatus,
        int(o.sizeStatus), int(o.previewState), o.touchRingRadius, o.soundStatus, o.previewShow(), o.dockSide() };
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
        { "every key; out of range, colour and size start at 0 when the bar is built",
            { { "ColorMode", 9 }, { "BurstMode", 1 }, { "TimerMode", 3 }, { "LevelerMode", 1 }, { "ZoomMode", 1 },
                { "RotateMode", 1 }, { "ImageSize", 7 }, { "PreviewState", 2 }, { "TouchRingSize", 2 },
                { "QuietMode", 1 } },
            { 0, 1, 3, 1, 1, 1, 0, 2, 2, 1, 1, 1 } },
        { "numbers stored as text", { { "ColorMode", "4" }, { "PreviewState", "1" } },
            { 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        storeSettings(c.stored);
        launch();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(optionsOf(*delegate), c.expected);
        EXPECT_EQ(lumivane::LumivaneAppDelegateInternals::settings(*delegate), &UserDefaults::standardUserDefaults());
    }
}

TEST_F(SettingsTest, LaunchAppliesTheLevelAidAndTheZoomGestureFromTheLoadedValues)
{
    storeSettings({ { "LevelerMode", 1 }, { "ZoomMode", 1 } });
    launch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(outlet<ImageView>("levelerImage").isHidden());
    EXPECT_FALSE(outlet<SnapButtonView>("snapButton").getZoomEnabled());

    delegate->setLevelStatus(0);
    EXPECT_TRUE(outlet<ImageView>("levelerImage").isHidden());
    delegate->setZoomStatus(0);
    EXPECT_TRUE(outlet<SnapButtonView>("snapButton").getZoomEnabled());
    EXPECT_EQ(delegate->getOptionState().zoomStatus, 0);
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
    json expected = { { "ColorMode", 2 }, { "BurstMode", 1 }, { "TimerMode", 3 }, { "LevelerMode", 1 },
        { "ZoomMode", 1 }, { "RotateMode", 1 }, { "ImageSize", 2 }, { "PreviewState", 1 }, { "TouchRingSize", 2 },
        { "QuietMode", 1 }, { "OptionsBarPageNumber", 0 }, { "OptionsBarHidden", true } };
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
        const OptionState& options = delegate->getOptionState();
        EXPECT_EQ(options.previewState, QuickViewState(c.state));
        EXPECT_EQ(options.previewShow(), c.show) << c.state;
        EXPECT_EQ(options.dockSide(), c.dock) << c.state;
    }
}

TEST_F(SettingsTest, OptionActionsFromButtonsSetTheirOptions)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* selector : { "setColorStatus:", "setTimerStatus:", "setSizeStatus:", "setTouchRingSize:" }) {
        auto* button = outlet<MenuScrollView>("buttonBar").buttonForAction(selector);
        ASSERT_TRUE(button) << selector;
        button->setState(2);
    }
    const OptionState& options = delegate->getOptionState();
    EXPECT_EQ(options.colorStatus, ColorMode::Sepia);
    EXPECT_EQ(options.timerStatus, TimerMode::FiveSeconds);
    EXPECT_EQ(options.sizeStatus, ImageSize::Small);
    EXPECT_EQ(options.touchRingRadius, 2);
    EXPECT_EQ(outlet<SnapButtonView>("snapButton").getTouchRingRadius(), 65);

    // A sender that is not an option button has no state to give: nothing changes.
    auto other = View::create();
    other->setTag(1);
    EXPECT_TRUE(delegate->invokeSelector("setColorStatus:", other.get()));
    EXPECT_EQ(options.colorStatus, ColorMode::Sepia);
}

TEST_F(SettingsTest, EveryReportedOrientationIsStoredUnfiltered)
{
    Device::currentDevice().setOrientation(3);
    launch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(delegate->getOrientationStatus(), 3);
    EXPECT_TRUE(Device::currentDevice().isGeneratingDeviceOrientationNotifications());
    for (int orientation : { 5, 6, 0, 2, 1, 4 }) {
        Device::currentDevice().setOrientation(orientation);
        EXPECT_EQ(delegate->getOrientationStatus(), orientation);
    }
    // Another object's notification of the same name is not the device's.
    kit::Object other;
    NotificationCenter::defaultCenter().postNotification(Device::orientationDidChangeNotification, &other);
    EXPECT_EQ(delegate->getOrientationStatus(), 4);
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
