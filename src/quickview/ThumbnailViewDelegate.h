#pragma once

namespace lumivane {

// What a thumbnail tells the owner of the delete and e-mail tab (the application
// delegate): at every accepted touch-down it closes the tab and moves it to the
// thumbnail's height; at the lift of a long enough sideways drag it opens it. Main thread.
class ThumbnailViewDelegate {
public:
    virtual ~ThumbnailViewDelegate() = default;

    // Closes the tab and places it at height y of the camera page.
    virtual void moveDeleteToYCoordinate(float y) = 0;
    // Closes the tab at once.
    virtual void hideDelete() = 0;
    // Opens the tab for the manager's selected thumbnail.
    virtual void showDelete() = 0;
};

}
