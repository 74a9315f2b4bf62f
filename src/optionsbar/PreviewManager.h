#pragma once

#include <functional>
#include <utility>

namespace lumivane {

// What the options bar needs of the recent-shot thumbnails: they are put away while the bar
// is shown and come back when it is hidden.
class PreviewManager {
public:
    virtual ~PreviewManager() = default;
    virtual void setHidden(bool hidden) = 0;
};

// Passes setHidden on to a function, for a thumbnail manager that lives in another module
// and cannot derive from the interface.
class PreviewManagerForwarder final : public PreviewManager {
public:
    explicit PreviewManagerForwarder(std::function<void(bool)> setHidden = {})
        : setHidden_(std::move(setHidden))
    {
    }
    void setHidden(bool hidden) override
    {
        if (setHidden_)
            setHidden_(hidden);
    }

private:
    std::function<void(bool)> setHidden_;
};

}
