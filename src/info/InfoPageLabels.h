#pragma once

namespace lumivane {

// What the application delegate asks of the info page when a new location fix arrives:
// the page view implements it and refreshes its GPS labels. Main thread only.
class InfoPageLabels {
public:
    virtual ~InfoPageLabels() = default;
    virtual void updateGPSLabels() = 0;
};

}
