#pragma once

#include <string>

namespace lumivane {

// What an option button asks of its target besides its action: the tip area's state and
// the tip text. The application delegate answers by passing each on to the options bar.
class ScrollerButtonDelegate {
public:
    virtual ~ScrollerButtonDelegate() = default;
    // Whether a tip is showing now.
    virtual bool getTipsShowState() = 0;
    // Shows the tip's HTML (replacing the text when one is showing).
    virtual void showOptionsLabel(const std::string& html) = 0;
    virtual void hideOptionsLabel() = 0;
};

}
