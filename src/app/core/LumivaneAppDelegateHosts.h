#pragma once

// The host interfaces of the capture sequence and the picture intake, as the application
// delegate implements them: thin forwarders to its save queue, camera roll, camera, views
// and option state. Private to the delegate's sources. Main thread only.

#include "app/core/LumivaneAppDelegate.h"

#include "capture/CaptureHost.h"
#include "capture/PictureIntakeHost.h"
#include "capture/SnapButtonView.h"
#include "kit/ui/View.h"
#include "platform/AudioService.h"
#include "platform/CameraView.h"
#include "platform/UsageReporter.h"
#include "processing/CameraRoll.h"
#include "processing/ProcessData.h"
#include "processing/SaveQueue.h"

namespace lumivane {

class LumivaneAppDelegate::CaptureHostAdapter final : public CaptureHost {
public:
    explicit CaptureHostAdapter(LumivaneAppDelegate& delegate) : d(delegate) { }

    bool isSaveQueueReady() override { return d.saveQueue->isReady(); }
    bool isSaveQueueFull() override { return d.saveQueue->isQueueFull(); }
    bool isCameraRollFull() override { return d.cameraRoll->isFull(); }
    void showCameraRollFull() override { d.setSavingIndicatorOnColor(kit::Color::redColor()); }
    void reportUsageEvent(const std::string& event) override { UsageReporter::shared().event(event); }
    // FIXME: the delete tab's state once it exists; until then it never shows.
    bool deleteButtonShowing() override { return false; }
    void hideDelete() override { d.hideDelete(); }
    float shutterZoom() override { return d.snapButton ? d.snapButton->zoom() : 1.0f; }
    void playShutterSound() override
    {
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
    int burstStatus() override { return d.burstStatus; }
    int timerStatus() override { return d.timerStatus; }
    int soundStatus() override { return d.soundStatus; }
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
    explicit PictureIntakeHostAdapter(LumivaneAppDelegate& delegate) : d(delegate) { }

    kit::Label* burstText() override { return d.burstText; }
    int colorStatus() override { return d.colorStatus; }
    int sizeStatus() override { return d.sizeStatus; }
    int orientationStatus() override { return d.orientationStatus; }
    int rotateStatus() override { return d.rotateStatus; }
    bool isSaveQueueReady() override { return d.saveQueue->isReady(); }
    void addToSaveQueue(std::shared_ptr<ProcessData> record) override { d.saveQueue->addToSaveQueue(std::move(record)); }
    int nextImageNumber() override { return d.cameraRoll->nextImageNumber.load(); }
    void increaseNextImageNumber() override { ++d.cameraRoll->nextImageNumber; }
    // FIXME: the thumbnail view and the thumbnail manager once the quick view exists; until
    // then a picture makes no thumbnail and the quick view counts as off.
    std::shared_ptr<kit::View> createPreviewViewWithImage(const kit::ImageRef&, int) override { return nullptr; }
    void addPreview(std::shared_ptr<kit::View>) override { }
    bool previewManagerEnabled() override { return false; }
    bool optionsBarHidden() override { return d.optionsHidden(); }
    void hideOptionsBar() override
    {
        if (d.buttonBar && d.downArrow)
            d.buttonBar->invokeSelector("showHideAction:", d.downArrow);
    }

private:
    LumivaneAppDelegate& d;
};

}
