// The option buttons' images: every state image of the ten options is a resource at 1×, 2×
// and 3×, at the size of a button's image view (a 70 × 40 button inset 10.5 and 6 points).

#include "kit/ui/ArtChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(OptionImages, EveryStateImageIsThereAtEveryScale)
{
    const std::vector<std::vector<std::string>> options = {
        { "sb_color-full.png", "sb_color-grey.png", "sb_color-sepia.png", "sb_color-invert.png", "sb_color-red.png",
            "sb_color-green.png", "sb_color-blue.png" },
        { "sb_burst-off.png", "sb_burst-on.png" },
        { "sb_timer-off.png", "sb_timer-2.png", "sb_timer-5.png", "sb_timer-10.png" },
        { "sb_level-off.png", "sb_level-on.png" },
        { "sb_zoom-on.png", "sb_zoom-off.png" },
        { "sb_rotate-on.png", "sb_rotate-off.png" },
        { "sb_size-large.png", "sb_size-med.png", "sb_size-small.png" },
        { "sb_prev-off.png", "sb_prev-left.png", "sb_prev-right.png" },
        { "sb_touch-sm.png", "sb_touch-med.png", "sb_touch-lg.png" },
        { "sb_quiet-off.png", "sb_quiet-on.png" },
    };
    for (const auto& states : options) {
        for (const auto& name : states)
            arttest::expectImageAtEveryScale(name, { 49, 28 });
    }
}

// What the level-aid option shows over the camera picture.
TEST(OptionImages, TheLevelGridIsThereAtEveryScale)
{
    arttest::expectImageAtEveryScale("leveler.png", { 320, 427 });
}
