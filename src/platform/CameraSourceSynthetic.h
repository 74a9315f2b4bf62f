#pragma once

#include "kit/foundation/Time.h"
#include "kit/graphics/Geometry.h"
#include "platform/CameraSource.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kit {
class BitmapContext;
class Timer;
}

namespace lumivane {

// A camera that films a test scene drawn in code, 30 frames a second on a repeating timer
// of the main run loop: strong red, green and blue areas, skin tones, gradients, a fine
// checker and small text, a ball that moves with the frame number and a frame counter.
// A frame is a pure function of its number, so tests can check pixels. The scene is laid
// out in scene units of 1600 × 1200 (origin top left) and drawn at whatever size is
// asked, when it is asked for: the timer only counts frames. What does not move is drawn
// once per size and kept, so a frame costs a copy of that still, the ball and the counter.
// Pictures (frameJob) are drawn on another thread of the source's own, which from start()
// on has the stills at the sizes pictures are taken at (1600 × 1200 and the 400 × 300
// preview) ready before the first press, so that the first picture costs what any other
// does.
// Used on the main thread; the jobs frameJob() gives may run on any thread. Live frames
// (currentFrame) are drawn ahead on a thread of the source's own: once frame N has been
// asked for at a size, frame N + 1 is drawn at that size while N is shown, so a window
// showing the camera takes each frame ready-made. Nothing is drawn ahead for a source that
// nobody looks at (a headless run that takes no screenshot starts no such thread).
class CameraSourceSynthetic final : public CameraSource {
public:
    static constexpr kit::Seconds frameInterval { 1.0 / 30 };
    static constexpr double sceneWidth = 1600;
    static constexpr double sceneHeight = 1200;
    // Areas of one flat colour, in scene units.
    static constexpr kit::Rect redArea { 80, 80, 360, 340 };
    static constexpr kit::Rect greenArea { 520, 80, 360, 340 };
    static constexpr kit::Rect blueArea { 960, 80, 360, 340 };
    // A light skin tone (R 232, G 184, B 150) in the middle of this area.
    static constexpr kit::Rect faceArea { 1220, 480, 300, 380 };
    // One-pixel black and white checker at every size.
    static constexpr kit::Rect checkerArea { 80, 500, 400, 340 };

    CameraSourceSynthetic();
    ~CameraSourceSynthetic() override;

    std::string description() const override { return "synthetic camera"; }
    kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;
    bool hasFrame() const override { return frameNumber_ > 0; }
    kit::ImageRef currentFrame(int width, int height) override;
    FrameJob frameJob(int width, int height) override;

    // Frames delivered so far; the current frame's number (the first is 1).
    uint64_t frameNumber() const { return frameNumber_; }
    // Of the live frames currentFrame() gave, the ones drawn ahead on the source's thread.
    uint64_t framesDrawnAhead() const { return framesDrawnAhead_; }
    // How many stills (one per size) have been drawn, and (tests) a wait until those that
    // start() has drawn ahead are ready.
    uint64_t stillsDrawn() const;
    void waitForPreparedStills();

    // The scene of frame `frameNumber` at width × height, drawn afresh.
    static kit::ImageRef renderScene(uint64_t frameNumber, int width, int height);
    // Where the moving ball's centre is in that frame, in scene units.
    static kit::Point ballCentre(uint64_t frameNumber);

    // The parts of the scene that never move, per size; thread-safe.
    class Stills;

private:
    FrameHandler onFrame_;
    std::shared_ptr<kit::Timer> timer_;
    uint64_t frameNumber_ { 0 };
    std::shared_ptr<Stills> stills_;
    // Draws the frames of pictures (frameJob) while started; the jobs share it.
    class PictureDrawer;
    std::shared_ptr<PictureDrawer> pictureDrawer_;
    // Draws live frames ahead; started by the first currentFrame().
    class LiveDrawer;
    std::unique_ptr<LiveDrawer> liveDrawer_;
    uint64_t framesDrawnAhead_ { 0 };
};

}
