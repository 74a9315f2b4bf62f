#pragma once

#include <string>

namespace kit {
class ActionSheetDelegate;
class Label;
class View;
}

namespace lumivane {

struct OptionState;

// What the capture sequence needs of the rest of the application. The application delegate
// implements it and forwards to its save queue, camera roll, camera, views and options.
// Main thread only.
class CaptureHost {
public:
    virtual ~CaptureHost() = default;

    // The save queue and the camera roll.
    // The processing thread runs and the camera-roll scan has set the next picture number.
    virtual bool isSaveQueueReady() = 0;
    // The processing thread has been started (its camera-roll scan may still run).
    virtual bool isSaveQueueStarted() = 0;
    // The queue's count is max_save_queue or more, both read together under its lock.
    virtual bool isSaveQueueFull() = 0;
    // Every shot folder up to 999 is full.
    virtual bool isCameraRollFull() = 0;
    // The visible sign of a full camera roll: the saving indicator shows (alpha 1; it rests
    // at alpha 0 when nothing is being saved) in the full roll's own colour.
    virtual void showCameraRollFull() = 0;
    // Pictures can be written to the camera roll: false while its folder cannot be made or
    // written, or since a shot's files could not be written, until a check finds it
    // writable again. The saving indicator shows the state on its own.
    virtual bool canSavePictures() = 0;
    // A press was refused because pictures cannot be saved: the roll is checked again, so
    // that a folder made writable meanwhile takes the next press.
    virtual void recheckCameraRoll() = 0;

    // There is a camera to take the picture: without one a request would never be answered.
    virtual bool hasCamera() = 0;
    // The camera has a frame to take the picture from: none has come yet from a camera just
    // started or switched to, and a request then would have no picture.
    virtual bool cameraHasFrame() = 0;

    // The usage-analytics reporter's event ("TakePicture").
    virtual void reportUsageEvent(const std::string& event) = 0;
    // The delete tab.
    virtual bool deleteButtonShowing() = 0;
    virtual void hideDelete() = 0;

    // The shutter button's current zoom factor.
    virtual float shutterZoom() = 0;
    // The camera preview view's shutter sound.
    virtual void playShutterSound() = 0;
    // The camera controller's picture request: with 0 on the reference platform, without an
    // argument on the older one.
    virtual void capturePhoto(int) = 0;
    virtual void capturePhoto() = 0;

    // The countdown label over the camera page, and the camera page itself.
    virtual kit::Label* burstText() = 0;
    virtual kit::View* mainView() = 0;
    // The delegate of the cancel sheet: the application delegate, whose dispatch of the
    // sheet's button sends stopTimer and then dismisses the sheet.
    virtual kit::ActionSheetDelegate* actionSheetDelegate() = 0;

    // The option values in force now (the sequence reads burst, self-timer and quiet mode).
    virtual const OptionState& optionState() = 0;

    // The older platform's audio service: the active category's volume and name, and
    // setting that volume. False when the service cannot say.
    virtual bool getActiveCategoryVolume(float& volume, std::string& name) = 0;
    virtual void setActiveCategoryVolumeTo(float volume) = 0;
};

}
