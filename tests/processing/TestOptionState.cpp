/*
 * Checks how option values travel from a JSON settings file into OptionState, back to the file,
 * and on into the numbers a shot's record carries. The fixture writes the file first and opens a
 * store over it second, so the load and save tests start from chosen content. Many inputs lie past
 * the option tables, because loading keeps such integers and the values derived from them must
 * still be predictable. The later tests set fields directly and need no store.
 */
#include "processing/OptionState.h"

#include "kit/foundation/TempDirectory.h"
#include "kit/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <fstream>
#include <sstream>

using lumivane::ColorMode;
using lumivane::ImageSize;
using lumivane::OptionState;
using lumivane::QuickViewState;
using lumivane::TimerMode;
using nlohmann::json;

namespace {

class OptionStateTest : public ::testing::Test {
protected:
    // A store over a file holding `values`, as a previous run left it.
    kit::UserDefaults& storeWith(const json& values)
    {
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the store opens the file.
        std::ofstream(file()) << values.dump(2) << "\n";
        // Replaces the store of an earlier call, so a reference returned before this point
        // dangles.
        store = std::make_unique<kit::UserDefaults>(folder.path(), "lumivane");
        return *store;
    }
    // The base name must match the name given to the store in storeWith.
    std::filesystem::path file() const { return folder / "lumivane.json"; }
    std::string fileText() const
    {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before the store, so the store is destroyed while its folder still exists.
    TempDirectory folder;
    std::unique_ptr<kit::UserDefaults> store;
};

json everyKey(int color, int timer, int size, int preview)
{
    return { { "ColorMode", color }, { "BurstMode", 1 }, { "TimerMode", timer }, { "LevelerMode", 1 },
        { "ZoomMode", 1 }, { "RotateMode", 1 }, { "ImageSize", size }, { "PreviewState", preview },
        { "TouchRingSize", 2 }, { "QuietMode", 1 } };
}

}

TEST_F(OptionStateTest, LoadTakesStoredIntegersUncheckedAndOnlyTheQuickViewsKeyCountsWhenMissing)
{
    struct Case {
        const char* what;
        json stored;
        ColorMode color;
        TimerMode timer;
        ImageSize size;
        QuickViewState preview;
        // A positive state shows the view and docks it at the state less one: 1 gives 0, 7 gives
        // 6. Zero or below hides it, and the side falls back to 1.
        int show, dock;
    };
    const Case cases[] = {
        { "empty store", json::object(), ColorMode::FullColor, TimerMode::Off, ImageSize::Large,
            QuickViewState::DockedRight, 1, 1 },
        { "quick view off", { { "PreviewState", 0 } }, ColorMode::FullColor, TimerMode::Off, ImageSize::Large,
            QuickViewState::Off, 0, 1 },
        { "quick view left, as text", { { "PreviewState", "1" }, { "ColorMode", "5" } }, ColorMode::Green,
            TimerMode::Off, ImageSize::Large, QuickViewState::DockedLeft, 1, 0 },
        { "values past their tables", everyKey(9, 7, 7, 7), ColorMode(9), TimerMode(7), ImageSize(7), QuickViewState(7),
            1, 6 },
        { "negative values", everyKey(-1, -2, -1, -3), ColorMode(-1), TimerMode(-2), ImageSize(-1), QuickViewState(-3),
            0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionState options = OptionState::load(storeWith(c.stored));
        EXPECT_EQ(options.colorStatus, c.color);
        EXPECT_EQ(options.timerStatus, c.timer);
        EXPECT_EQ(options.sizeStatus, c.size);
        EXPECT_EQ(options.previewState, c.preview);
        EXPECT_EQ(options.previewShow(), c.show);
        EXPECT_EQ(options.dockSide(), c.dock);
    }
    // Covers the fields the table above leaves out; the 2 among the ones would expose a ring size
    // read from another key.
    OptionState past = OptionState::load(storeWith(everyKey(9, 7, 7, 7)));
    EXPECT_EQ(past.burstStatus, 1);
    EXPECT_EQ(past.levelStatus, 1);
    EXPECT_EQ(past.zoomStatus, 1);
    EXPECT_EQ(past.rotateStatus, 1);
    EXPECT_EQ(past.touchRingRadius, 2);
    EXPECT_EQ(past.soundStatus, 1);
}

TEST_F(OptionStateTest, SavingWhatWasLoadedLeavesTheFileAsItWas)
{
    // As a save writes the file: every option key, the options bar's two keys beside them.
    json stored = everyKey(9, -2, 7, 0);
    stored["OptionsBarPageNumber"] = 3;
    stored["OptionsBarHidden"] = true;
    auto& settings = storeWith(stored);
    std::string before = fileText();

    OptionState options = OptionState::load(settings);
    options.save(settings);
    // The file is read as text next, so the store must have written out its changes first.
    ASSERT_TRUE(settings.synchronize());
    EXPECT_EQ(fileText(), before);

    // A new value goes to its own key as the plain integer.
    options.colorStatus = ColorMode::Negative;
    options.previewState = QuickViewState::DockedLeft;
    options.save(settings);
    ASSERT_TRUE(settings.synchronize());
    stored["ColorMode"] = 3;
    stored["PreviewState"] = 1;
    // Comparing the whole document also catches a save that disturbs a neighbouring key.
    EXPECT_EQ(json::parse(fileText()), stored);
    EXPECT_EQ(OptionState::load(settings), options);
}

TEST(OptionState, AShotsRecordCarriesSizeAndRotationAsTheRendererReadsThem)
{
    struct Case {
        // The record holds the stored size plus one, and INT_MAX has to wrap to INT_MIN, which
        // plain signed addition does not guarantee.
        int size, recordSize;
    };
    // 1 large, 2 medium, anything else small: a stored value past the table stays past it.
    for (Case c :
        { Case { 0, 1 }, Case { 1, 2 }, Case { 2, 3 }, Case { 7, 8 }, Case { -1, 0 }, Case { INT_MAX, INT_MIN } }) {
        OptionState options;
        options.sizeStatus = ImageSize(c.size);
        EXPECT_EQ(options.recordSize(), c.recordSize) << c.size;
    }
    struct Rotation {
        int stored, record;
    };
    // The sense is inverted: only a stored 0 records 1, and any other value tried here records 0.
    for (Rotation r : { Rotation { 0, 1 }, Rotation { 1, 0 }, Rotation { -1, 0 }, Rotation { 5, 0 } }) {
        OptionState options;
        options.rotateStatus = r.stored;
        EXPECT_EQ(options.recordAutoRotation(), r.record) << r.stored;
    }
    OptionState options;
    options.colorStatus = ColorMode(9);
    // Unlike the size, the colour is recorded without an offset.
    EXPECT_EQ(options.recordColor(), 9);
}

TEST(OptionState, TheSelfTimerCountsTwoFiveOrTenSecondsAndNothingOutsideItsTable)
{
    struct Case {
        int timer;
        double seconds;
    };
    // 4 and -1 lie just past either end of the table and give zero seconds, the same as 0.
    for (Case c : { Case { 0, 0 }, Case { 1, 2 }, Case { 2, 5 }, Case { 3, 10 }, Case { 4, 0 }, Case { -1, 0 } })
        EXPECT_EQ(lumivane::countdownLength(TimerMode(c.timer)), kit::Seconds(c.seconds)) << c.timer;
}
