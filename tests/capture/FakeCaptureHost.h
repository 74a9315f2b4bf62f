#pragma once

#include "capture/CaptureHost.h"
#include "capture/CaptureSequencer.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"
#include "processing/OptionState.h"

#include <functional>
#include <string>
#include <vector>

// A capture host that records what the sequence asks of it, in order, and answers from
// plain fields. As the application delegate does, it is the cancel sheet's delegate: a
// click sends stopTimer, then dismisses the sheet.
class FakeCaptureHost : public lumivane::CaptureHost, public kit::ActionSheetDelegate {
public:
    FakeCaptureHost()
    {
        window = kit::Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        page = kit::View::create({ 0, 0, 320, 480 });
        window->addSubview(page);
        label = kit::Label::create({ 140, 200, 40, 40 });
        label->setHidden(true);
        page->addSubview(label);
    }

    bool isSaveQueueReady() override { return queueReady; }
    bool isSaveQueueStarted() override { return queueStarted; }
    bool isSaveQueueFull() override { return queueFull; }
    bool isCameraRollFull() override { return rollFull; }
    void showCameraRollFull() override { calls.push_back("red"); }
    bool canSavePictures() override { return rollWritable; }
    void recheckCameraRoll() override { calls.push_back("recheck"); }
    bool hasCamera() override { return cameraPresent; }
    bool cameraHasFrame() override { return cameraFrame; }
    void reportUsageEvent(const std::string& event) override
    {
        calls.push_back("event " + event);
        if (onUsageEvent)
            onUsageEvent();
    }
    bool deleteButtonShowing() override { return deleteShowing; }
    void hideDelete() override
    {
        deleteShowing = false;
        calls.push_back("hideDelete");
    }
    float shutterZoom() override { return zoom; }
    void playShutterSound() override { calls.push_back("sound"); }
    void capturePhoto(int argument) override { calls.push_back("capture " + std::to_string(argument)); }
    void capturePhoto() override { calls.push_back("capture"); }
    kit::Label* burstText() override { return label.get(); }
    kit::View* mainView() override { return page.get(); }
    kit::ActionSheetDelegate* actionSheetDelegate() override { return this; }
    const lumivane::OptionState& optionState() override { return options; }
    bool getActiveCategoryVolume(float& v, std::string& name) override
    {
        v = volume;
        name = category;
        return true;
    }
    void setActiveCategoryVolumeTo(float v) override
    {
        calls.push_back("volume " + std::to_string(v));
        volume = v;
        if (onVolumeSet)
            onVolumeSet();
    }

    void actionSheetClickedButtonAtIndex(kit::ActionSheet& sheet, int index) override
    {
        if (sequencer && &sheet == sequencer->cancelSheet())
            sequencer->stopTimer();
        sheet.dismissWithClickedButtonIndex(index, true);
    }

    // The capture requests recorded so far.
    int captures() const
    {
        int n = 0;
        for (auto& c : calls)
            n += c.rfind("capture", 0) == 0;
        return n;
    }
    int count(const std::string& call) const
    {
        int n = 0;
        for (auto& c : calls)
            n += c == call;
        return n;
    }

    bool queueReady { true };
    bool queueStarted { true };
    bool queueFull { false };
    bool rollFull { false };
    bool rollWritable { true };
    bool cameraPresent { true };
    bool cameraFrame { true };
    bool deleteShowing { false };
    float zoom { 1.0f };
    lumivane::OptionState options;
    float volume { 0.5f };
    std::string category { "Ringtone" };
    std::function<void()> onUsageEvent;
    std::function<void()> onVolumeSet;
    lumivane::CaptureSequencer* sequencer { nullptr };

    std::vector<std::string> calls;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::View> page;
    std::shared_ptr<kit::Label> label;
};
