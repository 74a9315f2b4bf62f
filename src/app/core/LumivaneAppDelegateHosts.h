/*
 * Lets the capture sequence and the picture intake work on the delegate's private parts without
 * knowing its class. The delegate builds both adapters first and then hands them to the sequencer
 * and the intake, which call back through them: one side asks whether a shot may start and
 * triggers the camera, the other numbers a delivered picture, queues its record and shows its
 * thumbnail. The adapters keep no state of their own, so every answer reflects the delegate at the
 * moment of the call. The save queue and camera roll are dereferenced unchecked and must exist
 * before any call that uses them, while the camera controller, audio service and thumbnail manager
 * may be absent.
 */
#pragma once

// The host interfaces of the capture sequence and the picture intake, as the application
// delegate implements them: thin forwarders to its save queue, camera roll, camera, views
// and option state. Private to the delegate's sources. Main thread only.

#include "app/core/LumivaneAppDelegate.h"

#include "capture/CaptureHost.h"
#include "capture/PictureIntake.h"
#include "capture/PictureIntakeHost.h"
#include "capture/SnapButtonView.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/View.h"
#include "optionsbar/HideTriangleView.h"
#include "optionsbar/MenuScrollView.h"
#include "platform/AudioService.h"
#include "platform/CameraController.h"
#include "platform/CameraView.h"
#include "platform/UsageReporter.h"
#include "processing/CameraRoll.h"
#include "processing/ProcessData.h"
#include "processing/SaveQueue.h"
#include "quickview/ThumbnailManager.h"
#include "quickview/ThumbnailView.h"

namespace lumivane {

// Nested in the delegate so that it can reach private members. The delegate owns it and declares
// it before the sequencer, so on destruction the delegate lets go of the sequencer first.
class LumivaneAppDelegate::CaptureHostAdapter final : public CaptureHost {
public:
    explicit CaptureHostAdapter(LumivaneAppDelegate& delegate)
        : d(delegate)
    {
    }

    bool isSaveQueueReady() override { return d.saveQueue->isReady(); }
    bool isSaveQueueStarted() override { return d.saveQueue->isStarted(); }
    bool isSaveQueueFull() override { return d.saveQueue->isQueueFull(); }
    bool isCameraRollFull() override { return d.cameraRoll->isFull(); }
    void showCameraRollFull() override { d.updateSavingWarning(); }
    bool canSavePictures() override { return d.cameraRoll->canSavePictures(); }
    // Goes further than showCameraRollFull, which refreshes only the indicator: here the save
    // queue is told to look at the roll again as well.
    void recheckCameraRoll() override
    {
        d.updateSavingWarning();
        d.saveQueue->recheckCameraRoll();
    }
    bool hasCamera() override { return d.cc && d.cc->hasCamera(); }
    bool cameraHasFrame() override { return d.cc && d.cc->canTakePicture(); }
    void reportUsageEvent(const std::string& event) override { UsageReporter::shared().event(event); }
    bool deleteButtonShowing() override { return d.deleteButtonShowing(); }
    void hideDelete() override { d.hideDelete(); }
    float shutterZoom() override { return d.snapButton ? d.snapButton->zoom() : 1.0f; }
    void playShutterSound() override
    {
        // The camera view is held as a plain view, so the cast yields null both when there is none
        // and when it is of another class; no sound plays then.
        if (auto* preview = dynamic_cast<CameraView*>(d.cam))
            preview->playShutterSound();
    }
    void capturePhoto(int argument) override
    {
        if (d.cc)
            d.cc->capturePhoto(argument);
    }
    void capturePhoto() override
    {
        if (d.cc)
            d.cc->capturePhoto();
    }
    kit::Label* burstText() override { return d.burstText; }
    kit::View* mainView() override { return d.mainView.get(); }
    kit::ActionSheetDelegate* actionSheetDelegate() override { return &d; }
    // A reference to the live options, not a snapshot: a setter called later changes what the
    // holder sees.
    const OptionState& optionState() override { return d.options; }
    // Without an audio service this returns false and leaves both output arguments untouched.
    bool getActiveCategoryVolume(float& volume, std::string& name) override
    {
        return d.avs && d.avs->getActiveCategoryVolume(volume, name);
    }
    void setActiveCategoryVolumeTo(float volume) override
    {
        if (d.avs)
            d.avs->setActiveCategoryVolumeTo(volume);
    }

private:
    LumivaneAppDelegate& d;
};

class LumivaneAppDelegate::PictureIntakeHostAdapter final : public PictureIntakeHost {
public:
    explicit PictureIntakeHostAdapter(LumivaneAppDelegate& delegate)
        : d(delegate)
    {
    }

    kit::Label* burstText() override { return d.burstText; }
    const OptionState& optionState() override { return d.options; }
    int orientationStatus() override { return d.orientationStatus; }
    bool isSaveQueueReady() override { return d.saveQueue->isReady(); }
    void addToSaveQueue(std::shared_ptr<ProcessData> record) override
    {
        d.saveQueue->addToSaveQueue(std::move(record));
        // On virtual time the shot is written before time moves on: a script sees its files,
        // the queue's room and the location in force at the same moments on any machine.
        if (d.saveQueue->isStarted()) {
            // The closure may run after the delegate is gone, so it holds a weak reference and
            // does nothing if the lock fails.
            kit::RunLoop::main().finishBeforeTimeMoves([weak = d.weak_from_this()] {
                if (auto self = weak.lock())
                    static_cast<LumivaneAppDelegate&>(*self).saveQueue->waitUntilIdle();
            });
        }
    }
    // Reading does not advance the number: if it is 41, repeated calls give 41 until
    // increaseNextImageNumber makes it 42.
    int nextImageNumber() override { return d.cameraRoll->nextImageNumber.load(); }
    void increaseNextImageNumber() override { ++d.cameraRoll->nextImageNumber; }
    std::shared_ptr<kit::View> createPreviewViewWithImage(const kit::ImageRef& image, int index) override
    {
        // The frame is computed from the dereferenced image, so a null image must leave here.
        if (!image)
            return nullptr;
        return ThumbnailView::create(PictureIntake::previewViewFrame(*image), image, &d, index);
    }
    void addPreview(std::shared_ptr<kit::View> preview) override
    {
        // Without a manager the preview is dropped. A view that is not a ThumbnailView reaches the
        // manager as null.
        if (d.previewManager)
            d.previewManager->addPreview(std::dynamic_pointer_cast<ThumbnailView>(std::move(preview)));
    }
    bool previewManagerEnabled() override { return d.previewManager && d.previewManager->enabled(); }
    bool optionsBarHidden() override { return d.optionsHidden(); }
    void hideOptionsBar() override
    {
        if (d.buttonBar && d.downArrow)
            d.buttonBar->showHideAction(d.downArrow);
    }

private:
    LumivaneAppDelegate& d;
};

}
