#pragma once

#include "kit/foundation/Forward.h"
#include "kit/foundation/Time.h"
#include "platform/CameraSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// The frame encodings the webcam camera reads.
enum class FrameEncoding { MJPEG, YUYV };

struct FrameSize {
    int width { 0 };
    int height { 0 };
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// One pixel format a device offers, with its frame sizes.
struct OfferedFormat {
    std::string fourcc; // "MJPG", "YUYV", "H264", …
    std::string description; // the driver's name for it
    std::vector<FrameSize> sizes;
    // The encoding when the camera can read this format.
    std::optional<FrameEncoding> encoding() const;
};

struct CaptureFormat {
    FrameEncoding encoding { FrameEncoding::MJPEG };
    FrameSize size;
    friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

// The capture format for a device's offer: the largest 4:3 size up to 1600 × 1200 in a
// readable encoding, else the largest size in one (its frames are then cropped to 4:3).
// At equal sizes MJPEG wins: USB webcams give it at higher frame rates. Nothing when no
// readable encoding is offered.
std::optional<CaptureFormat> chooseCaptureFormat(const std::vector<OfferedFormat>&);

// Packed YUYV (Y0 U Y1 V, BT.601 limited range) to opaque BGRX in one pass. `width` is
// even; rows may be padded on either side.
void convertYUYVToBGRX(
    const uint8_t* yuyv, size_t yuyvBytesPerRow, int width, int height, uint8_t* bgrx, size_t bgrxBytesPerRow);

// A video device as --list-cameras shows it.
struct CameraDeviceInfo {
    std::string path; // /dev/videoN
    std::string card; // the driver's card name
    bool canCapture { false };
    std::vector<OfferedFormat> formats;
    std::string error; // why it could not be asked, when it could not
};

// The machine's /dev/video* devices in number order, each opened and asked; `devRoot` for
// tests.
std::vector<CameraDeviceInfo> listCameras(const std::string& devRoot = "/dev");
// The --list-cameras text: a device a paragraph, its formats and sizes indented, the
// format the camera would choose marked; or a line saying there is none.
std::string cameraListText(const std::vector<CameraDeviceInfo>&);

// A webcam through libv4l2: mmap streaming on a capture thread of its own, which converts
// each frame (YUYV in one pass, MJPEG through the JPEG decoder) and hands the newest to
// the main run loop; frames the main thread has not taken yet are replaced, not queued.
// A device that stops delivering (read error, no frame for `stallTimeout`) fails the
// source with a message naming it. Created and used on the main thread.
class CameraSourceV4L2 final : public CameraSource {
public:
    static constexpr kit::Seconds stallTimeout { 2.0 };

    // Opens the device and sets its capture format; streaming starts with start().
    static kit::Result<std::unique_ptr<CameraSourceV4L2>> open(const std::string& devicePath);
    // The first /dev/video* that opens and offers a readable format.
    static kit::Result<std::unique_ptr<CameraSourceV4L2>> openFirstUsable(const std::string& devRoot = "/dev");
    ~CameraSourceV4L2() override;

    std::string description() const override;
    // The driver's card name for both, when it gives one: V4L2 names no maker apart.
    std::string makeName() const override;
    std::string modelName() const override;
    std::string identity() const override;
    kit::Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;
    // Tries the device again every second; once it opens with a readable format it is used.
    void watchForReturn(std::function<void()> returned) override;
    bool hasFrame() const override { return frame_ != nullptr; }
    kit::ImageRef currentFrame(int width, int height) override;
    FrameJob frameJob(int width, int height) override;

    CaptureFormat format() const;

    struct Device;

private:
    explicit CameraSourceV4L2(std::unique_ptr<Device>);
    std::unique_ptr<Device> device_;
    std::shared_ptr<kit::Timer> returnTimer_;
    kit::ImageRef frame_;
};

}
