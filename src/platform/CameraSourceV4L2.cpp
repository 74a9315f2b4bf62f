#include "platform/CameraSourceV4L2.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/imageio/JpegDecoder.h"

#include <libv4l2.h>
#include <linux/videodev2.h>

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>

namespace lumivane {

namespace {

constexpr int maximumWidth = 1600;
constexpr int maximumHeight = 1200;
constexpr unsigned bufferCount = 4;

std::string fourccText(uint32_t code)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = char((code >> (8 * i)) & 0xFF);
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

uint32_t fourccCode(FrameEncoding encoding)
{
    return encoding == FrameEncoding::MJPEG ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
}

int xioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = v4l2_ioctl(fd, request, argument);
    while (result == -1 && errno == EINTR);
    return result;
}

std::string errnoText()
{
    return std::strerror(errno);
}

// The sizes of a format. A stepwise or continuous range offers its largest size and the
// common 4:3 sizes that lie on its grid.
std::vector<FrameSize> enumerateSizes(int fd, uint32_t pixelFormat)
{
    std::vector<FrameSize> sizes;
    v4l2_frmsizeenum size {};
    size.pixel_format = pixelFormat;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back({ int(size.discrete.width), int(size.discrete.height) });
            continue;
        }
        const auto& s = size.stepwise;
        unsigned stepWidth = std::max(1u, s.step_width), stepHeight = std::max(1u, s.step_height);
        for (FrameSize common :
            { FrameSize { 1600, 1200 }, { 1280, 960 }, { 1024, 768 }, { 800, 600 }, { 640, 480 }, { 320, 240 } }) {
            unsigned w = unsigned(common.width), h = unsigned(common.height);
            if (w >= s.min_width && w <= s.max_width && h >= s.min_height && h <= s.max_height
                && (w - s.min_width) % stepWidth == 0 && (h - s.min_height) % stepHeight == 0)
                sizes.push_back(common);
        }
        sizes.push_back({ int(s.max_width), int(s.max_height) });
        break;
    }
    return sizes;
}

// The device's own formats (libv4l2's emulated ones are left out: the camera converts
// what it reads itself).
std::vector<OfferedFormat> enumerateFormats(int fd)
{
    std::vector<OfferedFormat> formats;
    v4l2_fmtdesc description {};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
        if (description.flags & V4L2_FMT_FLAG_EMULATED)
            continue;
        OfferedFormat format;
        format.fourcc = fourccText(description.pixelformat);
        format.description = reinterpret_cast<const char*>(description.description);
        format.sizes = enumerateSizes(fd, description.pixelformat);
        formats.push_back(std::move(format));
    }
    return formats;
}

// "video12" → 12; -1 for any other name.
int videoNumber(const std::string& name)
{
    if (!name.starts_with("video") || name.size() == 5 || name.size() > 9)
        return -1;
    int number = 0;
    for (char c : name.substr(5)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::vector<std::string> videoDevicePaths(const std::string& devRoot)
{
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(devRoot, error)) {
        int number = videoNumber(entry.path().filename().string());
        if (number >= 0)
            found.emplace_back(number, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

// What the device is and whether it captures video with streaming I/O.
struct Capabilities {
    std::string card;
    bool canCapture { false };
};

kit::Result<Capabilities> queryCapabilities(int fd)
{
    v4l2_capability capability {};
    if (xioctl(fd, VIDIOC_QUERYCAP, &capability) == -1)
        return kit::makeError("not a video device (" + errnoText() + ")");
    uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    Capabilities result;
    result.card = reinterpret_cast<const char*>(capability.card);
    result.canCapture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    return result;
}

uint8_t clampByte(int value)
{
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

}

std::optional<FrameEncoding> OfferedFormat::encoding() const
{
    if (fourcc == "MJPG")
        return FrameEncoding::MJPEG;
    if (fourcc == "YUYV")
        return FrameEncoding::YUYV;
    return std::nullopt;
}

std::optional<CaptureFormat> chooseCaptureFormat(const std::vector<OfferedFormat>& formats)
{
    auto better = [](const CaptureFormat& candidate, const std::optional<CaptureFormat>& best) {
        if (!best)
            return true;
        long long area = (long long)candidate.size.width * candidate.size.height;
        long long bestArea = (long long)best->size.width * best->size.height;
        if (area != bestArea)
            return area > bestArea;
        return candidate.encoding == FrameEncoding::MJPEG && best->encoding != FrameEncoding::MJPEG;
    };
    std::optional<CaptureFormat> best4x3, largest;
    for (const auto& format : formats) {
        auto encoding = format.encoding();
        if (!encoding)
            continue;
        for (FrameSize size : format.sizes) {
            if (size.width <= 0 || size.height <= 0)
                continue;
            CaptureFormat candidate { *encoding, size };
            // YUYV carries pixel pairs: an odd width cannot be read.
            if (*encoding == FrameEncoding::YUYV && size.width % 2)
                continue;
            bool is4x3 = (long long)size.width * 3 == (long long)size.height * 4;
            if (is4x3 && size.width <= maximumWidth && size.height <= maximumHeight && better(candidate, best4x3))
                best4x3 = candidate;
            if (better(candidate, largest))
                largest = candidate;
        }
    }
    return best4x3 ? best4x3 : largest;
}

void convertYUYVToBGRX(
    const uint8_t* yuyv, size_t yuyvBytesPerRow, int width, int height, uint8_t* bgrx, size_t bgrxBytesPerRow)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = yuyv + size_t(y) * yuyvBytesPerRow;
        uint8_t* out = bgrx + size_t(y) * bgrxBytesPerRow;
        for (int x = 0; x + 1 < width; x += 2, in += 4, out += 8) {
            int d = in[1] - 128, e = in[3] - 128;
            int red = 409 * e + 128, green = -100 * d - 208 * e + 128, blue = 516 * d + 128;
            for (int i = 0; i < 2; ++i) {
                int c = 298 * (in[i * 2] - 16);
                out[i * 4 + 0] = clampByte((c + blue) >> 8);
                out[i * 4 + 1] = clampByte((c + green) >> 8);
                out[i * 4 + 2] = clampByte((c + red) >> 8);
                out[i * 4 + 3] = 0xFF;
            }
        }
    }
}

std::vector<CameraDeviceInfo> listCameras(const std::string& devRoot)
{
    std::vector<CameraDeviceInfo> devices;
    for (const auto& path : videoDevicePaths(devRoot)) {
        CameraDeviceInfo info;
        info.path = path;
        int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            info.error = "cannot open (" + errnoText() + ")";
            devices.push_back(std::move(info));
            continue;
        }
        auto capabilities = queryCapabilities(fd);
        if (!capabilities) {
            info.error = capabilities.error();
        } else {
            info.card = capabilities->card;
            info.canCapture = capabilities->canCapture;
            if (info.canCapture)
                info.formats = enumerateFormats(fd);
        }
        v4l2_close(fd);
        devices.push_back(std::move(info));
    }
    return devices;
}

std::string cameraListText(const std::vector<CameraDeviceInfo>& devices)
{
    if (devices.empty())
        return "No video devices found (the synthetic camera is available with --camera synthetic).\n";
    std::string text;
    for (const auto& device : devices) {
        text += device.path + (device.card.empty() ? "" : ": " + device.card);
        if (!device.error.empty()) {
            text += " (" + device.error + ")\n";
            continue;
        }
        if (!device.canCapture) {
            text += " (no video capture)\n";
            continue;
        }
        text += "\n";
        for (const auto& format : device.formats) {
            text += "  " + format.fourcc + " (" + format.description + ")" + (format.encoding() ? "" : ", not readable")
                + ":";
            for (FrameSize size : format.sizes)
                text += " " + std::to_string(size.width) + "x" + std::to_string(size.height);
            text += "\n";
        }
        auto choice = chooseCaptureFormat(device.formats);
        if (choice)
            text += std::string("  would use ") + (choice->encoding == FrameEncoding::MJPEG ? "MJPG " : "YUYV ")
                + std::to_string(choice->size.width) + "x" + std::to_string(choice->size.height) + "\n";
        else
            text += "  no format the camera can read (MJPG or YUYV)\n";
    }
    return text;
}

// The open device, its buffers and its capture thread. The mailbox is what the capture
// thread shares with work it posts to the main loop; it outlives the device when such
// work is still queued.
struct CameraSourceV4L2::Device {
    struct Mailbox {
        std::mutex mutex;
        kit::ImageRef frame; // guarded by mutex: the newest frame not yet taken
        bool postPending { false }; // guarded by mutex
        // Main thread only; cleared by stop() so that queued work finds nobody.
        std::function<void(kit::ImageRef)> deliver;
        std::function<void(const std::string&)> fail;
    };
    struct Buffer {
        void* start { MAP_FAILED };
        size_t length { 0 };
    };

    std::string path;
    std::string card; // the driver's card name
    int fd { -1 };
    CaptureFormat format;
    uint32_t bytesPerLine { 0 };
    std::vector<Buffer> buffers;
    bool streaming { false };
    bool warnedAboutFrames { false }; // the capture thread's; logged once a device
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();

    ~Device()
    {
        stopStreaming();
        if (fd >= 0)
            v4l2_close(fd);
    }

    std::string failure(const std::string& what) const { return "camera " + path + ": " + what; }

    void unmapBuffers()
    {
        for (auto& buffer : buffers) {
            if (buffer.start != MAP_FAILED)
                v4l2_munmap(buffer.start, buffer.length);
        }
        buffers.clear();
        v4l2_requestbuffers request {};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        xioctl(fd, VIDIOC_REQBUFS, &request);
    }

    kit::Result<void> startStreaming()
    {
        v4l2_requestbuffers request {};
        request.count = bufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_REQBUFS, &request) == -1)
            return kit::makeError(failure("cannot stream: no memory-mapped buffers (" + errnoText() + ")"));
        if (request.count < 2)
            return kit::makeError(
                failure("cannot stream: the driver gives only " + std::to_string(request.count) + " buffer"));
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) == -1) {
                auto error = failure("cannot stream: buffer query failed (" + errnoText() + ")");
                unmapBuffers();
                return kit::makeError(error);
            }
            Buffer mapped;
            mapped.length = buffer.length;
            mapped.start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
            if (mapped.start == MAP_FAILED) {
                auto error = failure("cannot stream: buffer mapping failed (" + errnoText() + ")");
                unmapBuffers();
                return kit::makeError(error);
            }
            buffers.push_back(mapped);
            if (xioctl(fd, VIDIOC_QBUF, &buffer) == -1) {
                auto error = failure("cannot stream: buffer queueing failed (" + errnoText() + ")");
                unmapBuffers();
                return kit::makeError(error);
            }
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_STREAMON, &type) == -1) {
            auto error = failure("cannot stream (" + errnoText() + ")");
            unmapBuffers();
            return kit::makeError(error);
        }
        streaming = true;
        stopRequested = false;
        thread = std::thread([this] { captureLoop(); });
        return {};
    }

    void stopStreaming()
    {
        stopRequested = true;
        if (thread.joinable())
            thread.join();
        if (!streaming)
            return;
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(fd, VIDIOC_STREAMOFF, &type);
        unmapBuffers();
        streaming = false;
    }

    // Converts one filled buffer; an error for a frame that cannot be read (it is dropped).
    // Many webcams' motion-JPEG frames make the decoder warn (stray bytes before a marker)
    // although the picture is whole: such frames are used, and the first warning is logged.
    kit::Result<kit::ImageRef> convert(const uint8_t* data, size_t length)
    {
        int width = format.size.width, height = format.size.height;
        if (format.encoding == FrameEncoding::MJPEG) {
            std::string warning;
            auto frame = kit::decodeCameraFrame({ data, length }, &warning);
            if (frame && !warning.empty() && !warnedAboutFrames) {
                warnedAboutFrames = true;
                kit::log(failure("its frames make the JPEG decoder warn (" + warning + "); they are used as decoded"));
            }
            return frame;
        }
        if (length < size_t(bytesPerLine) * height)
            return kit::makeError("a YUYV frame of " + std::to_string(length) + " bytes is too short");
        size_t rowBytes = size_t(width) * 4;
        auto* pixels = new (std::nothrow) uint8_t[rowBytes * height];
        if (!pixels)
            return kit::makeError("out of memory");
        std::shared_ptr<const uint8_t[]> buffer(pixels, std::default_delete<uint8_t[]>());
        convertYUYVToBGRX(data, bytesPerLine, width, height, pixels, rowBytes);
        auto image = kit::Image::create(width, height, int(rowBytes), kit::PixelFormat::BGRX, buffer);
        if (!image)
            return kit::makeError("cannot make the image");
        return image;
    }

    void publish(kit::ImageRef frame)
    {
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->frame = std::move(frame);
            if (mailbox->postPending)
                return;
            mailbox->postPending = true;
        }
        // Posted outside the lock: the loop's own lock and wake-up come after ours, never inside.
        kit::RunLoop::main().post([mailbox = mailbox] {
            kit::ImageRef taken;
            {
                std::lock_guard lock(mailbox->mutex);
                taken = std::move(mailbox->frame);
                mailbox->postPending = false;
            }
            if (taken && mailbox->deliver)
                mailbox->deliver(std::move(taken));
        });
    }

    void reportFailure(std::string message)
    {
        kit::RunLoop::main().post([mailbox = mailbox, message = std::move(message)] {
            if (auto fail = mailbox->fail) {
                mailbox->deliver = nullptr;
                mailbox->fail = nullptr;
                fail(message);
            }
        });
    }

    // The capture thread: waits for filled buffers, converts and hands them over, and
    // gives up on a read error or when the device goes quiet.
    void captureLoop()
    {
        using Clock = std::chrono::steady_clock;
        auto lastFrame = Clock::now();
        unsigned unreadable = 0;
        // Why the last frame could not be read, while no readable one came after it.
        std::string unreadableReason;
        auto stalled = [&] {
            if (unreadableReason.empty())
                return failure("no frame for " + std::to_string(int(stallTimeout.count()))
                    + " seconds; the camera is treated as gone");
            return failure("no readable frame for " + std::to_string(int(stallTimeout.count())) + " seconds ("
                + unreadableReason + ")");
        };
        while (!stopRequested) {
            pollfd waiting { fd, POLLIN, 0 };
            int ready = ::poll(&waiting, 1, 100);
            if (ready == -1 && errno != EINTR) {
                reportFailure(failure("stopped delivering frames (" + errnoText() + ")"));
                return;
            }
            if (ready <= 0 || !(waiting.revents & POLLIN)) {
                if (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    reportFailure(failure("the device is gone"));
                    return;
                }
                if (Clock::now() - lastFrame > stallTimeout) {
                    reportFailure(stalled());
                    return;
                }
                continue;
            }
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd, VIDIOC_DQBUF, &buffer) == -1) {
                if (errno == EAGAIN)
                    continue;
                reportFailure(
                    failure(errno == ENODEV ? std::string("the device is gone") : "read error (" + errnoText() + ")"));
                return;
            }
            if (buffer.index < buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
                auto frame = convert(static_cast<const uint8_t*>(buffers[buffer.index].start), buffer.bytesused);
                if (frame) {
                    lastFrame = Clock::now();
                    unreadableReason.clear();
                    publish(frame.releaseValue());
                } else {
                    unreadableReason = frame.error();
                    if (++unreadable <= 3)
                        kit::log(failure("dropped a frame that cannot be read: " + frame.error()));
                }
            }
            if (Clock::now() - lastFrame > stallTimeout) {
                reportFailure(stalled());
                return;
            }
            if (xioctl(fd, VIDIOC_QBUF, &buffer) == -1) {
                reportFailure(failure("read error (" + errnoText() + ")"));
                return;
            }
        }
    }
};

kit::Result<std::unique_ptr<CameraSourceV4L2>> CameraSourceV4L2::open(const std::string& devicePath)
{
    auto device = std::make_unique<Device>();
    device->path = devicePath;
    device->fd = v4l2_open(devicePath.c_str(), O_RDWR | O_NONBLOCK);
    if (device->fd < 0)
        return kit::makeError(device->failure("cannot open (" + errnoText() + ")"));
    auto capabilities = queryCapabilities(device->fd);
    if (!capabilities)
        return kit::makeError(device->failure(capabilities.error()));
    if (!capabilities->canCapture)
        return kit::makeError(device->failure("does not capture video with streaming"));
    auto choice = chooseCaptureFormat(enumerateFormats(device->fd));
    if (!choice)
        return kit::makeError(device->failure("offers neither MJPG nor YUYV frames"));

    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = uint32_t(choice->size.width);
    format.fmt.pix.height = uint32_t(choice->size.height);
    format.fmt.pix.pixelformat = fourccCode(choice->encoding);
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(device->fd, VIDIOC_S_FMT, &format) == -1)
        return kit::makeError(device->failure("cannot set the format " + fourccText(fourccCode(choice->encoding)) + " "
            + std::to_string(choice->size.width) + "x" + std::to_string(choice->size.height) + " (" + errnoText()
            + ")"));
    // The driver may adjust what was asked; take what it set, if it can still be read.
    if (format.fmt.pix.pixelformat != fourccCode(choice->encoding) || format.fmt.pix.width == 0
        || format.fmt.pix.height == 0
        || (choice->encoding == FrameEncoding::YUYV
            && (format.fmt.pix.width % 2 || format.fmt.pix.bytesperline < format.fmt.pix.width * 2)))
        return kit::makeError(
            device->failure("cannot set the format: the driver gave " + fourccText(format.fmt.pix.pixelformat) + " "
                + std::to_string(format.fmt.pix.width) + "x" + std::to_string(format.fmt.pix.height)));
    device->format = { choice->encoding, { int(format.fmt.pix.width), int(format.fmt.pix.height) } };
    device->bytesPerLine = format.fmt.pix.bytesperline;
    device->card = capabilities->card;
    kit::log("camera " + devicePath + " (" + capabilities->card + "): " + fourccText(format.fmt.pix.pixelformat) + " "
        + std::to_string(format.fmt.pix.width) + "x" + std::to_string(format.fmt.pix.height));
    return std::unique_ptr<CameraSourceV4L2>(new CameraSourceV4L2(std::move(device)));
}

kit::Result<std::unique_ptr<CameraSourceV4L2>> CameraSourceV4L2::openFirstUsable(const std::string& devRoot)
{
    auto paths = videoDevicePaths(devRoot);
    if (paths.empty())
        return kit::makeError("no video devices in " + devRoot);
    std::string reasons;
    for (const auto& path : paths) {
        auto camera = open(path);
        if (camera)
            return camera;
        reasons += (reasons.empty() ? "" : "; ") + camera.error();
    }
    return kit::makeError("no usable webcam (" + reasons + ")");
}

CameraSourceV4L2::CameraSourceV4L2(std::unique_ptr<Device> device)
    : device_(std::move(device))
{
}

CameraSourceV4L2::~CameraSourceV4L2()
{
    stop();
}

std::string CameraSourceV4L2::description() const
{
    return "camera " + device_->path;
}

std::string CameraSourceV4L2::makeName() const
{
    return device_->card.empty() ? CameraSource::makeName() : device_->card;
}

std::string CameraSourceV4L2::modelName() const
{
    return device_->card.empty() ? CameraSource::modelName() : device_->card;
}

std::string CameraSourceV4L2::identity() const
{
    return "v4l2:" + device_->path;
}

void CameraSourceV4L2::watchForReturn(std::function<void()> returned)
{
    stop();
    returnTimer_ = kit::RunLoop::main().scheduleTimer(
        kit::Seconds(1.0), true, [this, returned = std::move(returned)](kit::Timer& timer) {
            auto reopened = open(device_->path);
            if (!reopened)
                return;
            timer.invalidate();
            returnTimer_.reset();
            device_ = std::move((*reopened)->device_);
            returned();
        });
}

CaptureFormat CameraSourceV4L2::format() const
{
    return device_->format;
}

kit::Result<void> CameraSourceV4L2::start(FrameHandler onFrame, FailureHandler onFailure)
{
    if (device_->streaming)
        return {};
    auto& mailbox = *device_->mailbox;
    mailbox.deliver = [this, onFrame = std::move(onFrame)](kit::ImageRef frame) {
        frame_ = std::move(frame);
        if (onFrame)
            onFrame();
    };
    mailbox.fail = [this, onFailure = std::move(onFailure)](const std::string& message) {
        frame_ = nullptr;
        if (onFailure)
            onFailure(message);
    };
    auto started = device_->startStreaming();
    if (!started) {
        mailbox.deliver = nullptr;
        mailbox.fail = nullptr;
    }
    return started;
}

void CameraSourceV4L2::stop()
{
    if (returnTimer_) {
        returnTimer_->invalidate();
        returnTimer_.reset();
    }
    device_->mailbox->deliver = nullptr;
    device_->mailbox->fail = nullptr;
    device_->stopStreaming();
}

kit::ImageRef CameraSourceV4L2::currentFrame(int width, int height)
{
    return fitFrame(frame_, width, height);
}

CameraSource::FrameJob CameraSourceV4L2::frameJob(int width, int height)
{
    // The frame is immutable: scaling it may happen anywhere.
    return [frame = frame_, width, height] { return fitFrame(frame, width, height); };
}

}
