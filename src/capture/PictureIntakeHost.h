#pragma once

#include "kit/graphics/Image.h"

#include <memory>

namespace kit {
class Label;
class View;
}

namespace lumivane {

class ProcessData;
struct OptionState;

// What the picture intake needs of the rest of the application: option values, the save
// queue and the picture number, the quick view and the options bar. The application
// delegate implements it. Main thread only.
class PictureIntakeHost {
public:
    virtual ~PictureIntakeHost() = default;

    // The countdown label, hidden when a picture arrives.
    virtual kit::Label* burstText() = 0;

    // The option values in force now (the intake reads colour mode, size and auto-rotation)
    // and the device orientation as last reported, unfiltered.
    virtual const OptionState& optionState() = 0;
    virtual int orientationStatus() = 0;

    // The processing thread runs and the camera-roll scan has set the next picture number.
    virtual bool isSaveQueueReady() = 0;
    // Queues the record (the queue takes its own reference); may block while it is full.
    virtual void addToSaveQueue(std::shared_ptr<ProcessData> record) = 0;
    // The camera roll's process-wide picture number: read it, and raise it by one.
    virtual int nextImageNumber() = 0;
    virtual void increaseNextImageNumber() = 0;

    // The quick view. createPreviewViewWithImage makes the thumbnail view for the image and
    // number, with the frame previewViewFrame() gives (null while there is no quick view);
    // addPreview hands it to the thumbnail manager, which owns it from then on.
    virtual std::shared_ptr<kit::View> createPreviewViewWithImage(const kit::ImageRef& image, int index) = 0;
    virtual void addPreview(std::shared_ptr<kit::View> preview) = 0;
    // The thumbnail manager is enabled (the quick view is on).
    virtual bool previewManagerEnabled() = 0;
    // The options bar is hidden; showHideAction with downArrow slides it away.
    virtual bool optionsBarHidden() = 0;
    virtual void hideOptionsBar() = 0;
};

}
