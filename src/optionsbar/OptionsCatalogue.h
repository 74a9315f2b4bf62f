#pragma once

#include "kit/graphics/Geometry.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kit {
class ImageView;
class Object;
class UserDefaults;
}

namespace lumivane {

class MenuScrollView;
class ScrollerButton;

// The options' loaded values (the states the buttons start in), in the option tables'
// numbering. Values out of range are allowed: a button starts such an option at 0.
struct OptionSavedStates {
    int colorStatus { 0 };
    int burstStatus { 0 };
    int timerStatus { 0 };
    int levelStatus { 0 };
    int zoomStatus { 0 };
    int rotateStatus { 0 };
    int sizeStatus { 0 };
    int previewState { 0 };
    int soundStatus { 0 };
};

// Builds the ten option buttons on the bar's three pages and goes to the page saved under
// "OptionsBarPageNumber". Every button's action is a setter of `target` ("setColorStatus:"
// and so on, with the button), which each button sends once as it is made: quick view,
// colour mode, burst, self-timer, level aid, zoom gesture, auto-rotation, image size,
// touch ring, quiet mode. The touch ring's saved state is read from `defaults` under
// "TouchRingSize" now. Texts come from the main bundle's strings. Returns the quick-view
// button, which its page owns. Main thread only; runs once per launch.
ScrollerButton* createOptionsPages(
    MenuScrollView& bar, kit::Object& target, const OptionSavedStates& saved, const kit::UserDefaults& defaults);

// A 70 × 40 button at the origin (its page places it) with the images, the tooltip and
// title keys' texts, the target and its action.
std::shared_ptr<ScrollerButton> createButtonWithImages(std::vector<std::shared_ptr<kit::ImageView>> images,
    const std::vector<std::string>& tooltipKeys, const std::string& titleKey, kit::Object& target, std::string selector,
    int savedState);

// An image view showing the named image of the application's resources.
std::shared_ptr<kit::ImageView> createImage(std::string_view name);

}
