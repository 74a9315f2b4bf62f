#pragma once

#include "kit/foundation/Forward.h"
#include "platform/CameraSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivane {

// A camera PipeWire offers (a Video/Source node) as --list-cameras shows it.
struct PipeWireCameraInfo {
    uint32_t id { 0 };
    std::string serial; // object.serial: what a stream targets (names need not be unique)
    std::string name; // node.name: the stable name --camera pipewire:NAME takes (when unique)
    std::string description; // node.description: what a person calls it
    std::vector<std::string> formats; // "YUY2 640x480", "MJPG 1280x720-1920x1080", …
    bool formatsAsked { false };
    // Whether the camera can read one of the formats (known to be true only when the
    // formats could be asked).
    bool readable { true };
    // It offers raw sensor data (Bayer), which PipeWire 0.3 describes without the order of
    // its colours and does not hand on to a program.
    bool offersBayer { false };
};

// Why the camera cannot read the node, for a person; empty when it can (or its formats were
// not asked).
std::string pipeWireUnreadableReason(const PipeWireCameraInfo&);

struct PipeWireCameraList {
    bool connected { false };
    std::string via; // "the camera portal" or "the PipeWire daemon"
    std::string error; // why there is no connection, when there is none
    std::vector<PipeWireCameraInfo> cameras;
};

// Asks PipeWire for its cameras, through the camera portal when the desktop has one, else
// the daemon directly; `withFormats` asks each for its formats too.
PipeWireCameraList listPipeWireCameras(bool withFormats = true);
// The --list-cameras paragraph for PipeWire.
std::string pipeWireCameraListText(const PipeWireCameraList&);

// A camera served by PipeWire: a libcamera camera (phones, laptops whose cameras only
// libcamera drives), a webcam through the session manager, or what the camera portal
// hands a sandboxed program. The stream runs on PipeWire's thread loop; its data thread
// copies each frame out of its buffer and gives the buffer straight back, within the graph's
// cycle; a thread of the stream's own
// converts the newest frame in one pass (or decodes it, for motion JPEG) and hands it to the
// main run loop as the webcam source does. The node going away, a stream error, the daemon ending or
// no frame for a few seconds (a node nobody links, or one that stopped) fails the source;
// watchForReturn() then follows the registry for the node's name and tries a stream on the
// node while it is there: the camera is back with that stream's first frame. After the daemon
// ended, a thread of the source's own connects again once a second (real time) until the
// node is there.
// Created and used on the main thread.
class CameraSourcePipeWire final : public CameraSource {
public:
    // Connects and finds the node: `node` is its id or name, empty for the first camera.
    // `refusedInPortal`, when given, is set when the error is the camera portal's refusal
    // (the person or the policy said no), which no other camera may go around.
    static kit::Result<std::unique_ptr<CameraSourcePipeWire>> open(
        const std::string& node, bool* refusedInPortal = nullptr);
    ~CameraSourcePipeWire() override;

    std::string description() const override;
    // The node's description for both: PipeWire names no maker apart.
    std::string makeName() const override;
    std::string modelName() const override;
    std::string identity() const override;
    kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;
    void watchForReturn(std::function<void()> returned) override;
    bool hasFrame() const override { return frame_ != nullptr; }
    kit::ImageRef currentFrame(int width, int height) override;
    FrameJob frameJob(int width, int height) override;

    struct Connection;
    struct Stream;
    struct Mailbox;
    struct Reconnector;

private:
    CameraSourcePipeWire(std::shared_ptr<Connection>, PipeWireCameraInfo);
    const PipeWireCameraInfo* findNode() const;
    void reconnectUntilReturned();
    void adoptConnection(std::shared_ptr<Connection>);
    // While watching: a stream on the node, whose first frame is the camera's return.
    void probeForReturn();
    void probeFailed(const std::string& message);
    std::shared_ptr<Connection> connection_;
    PipeWireCameraInfo node_;
    std::unique_ptr<Stream> stream_;
    std::shared_ptr<Mailbox> watch_; // while waiting for the camera's return
    std::unique_ptr<Stream> probe_; // while watching, when the node is there
    bool probeFailureLogged_ { false };
    std::unique_ptr<Reconnector> reconnector_; // after the daemon ended, until it has the node
    kit::ImageRef frame_;
};

}
