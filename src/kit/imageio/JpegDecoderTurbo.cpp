#include "kit/imageio/JpegDecoder.h"

#include <turbojpeg.h>

#include <limits>
#include <new>
#include <string>

namespace kit {

namespace {

// One decompressor per thread, made on the thread's first decode and destroyed with it.
class Decompressor {
public:
    ~Decompressor()
    {
        if (handle_)
            tjDestroy(handle_);
    }
    tjhandle get()
    {
        if (!handle_)
            handle_ = tjInitDecompress();
        return handle_;
    }
    // After a failure the handle may be stuck in the middle of a header (TurboJPEG does not
    // abort the decompression when tjDecompressHeader3 fails), so it is never reused.
    void discard()
    {
        if (handle_)
            tjDestroy(handle_);
        handle_ = nullptr;
    }

private:
    tjhandle handle_ { nullptr };
};

Decompressor& decompressor()
{
    thread_local Decompressor instance;
    return instance;
}

// The handle's error message, after which the handle is discarded.
Error turboError(const char* what, tjhandle handle)
{
    Error error = makeError(std::string("JPEG decode: ") + what + ": " + tjGetErrorStr2(handle));
    decompressor().discard();
    return error;
}

struct Header {
    JpegInfo info;
    tjhandle handle;
};

Result<Header> readHeader(std::span<const uint8_t> data)
{
    if (data.empty())
        return makeError("JPEG decode: no data");
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return makeError("JPEG decode: not a JPEG file (no SOI marker)");
    if (data.size() > static_cast<size_t>(std::numeric_limits<unsigned long>::max()))
        return makeError("JPEG decode: data too large");
    tjhandle handle = decompressor().get();
    if (!handle)
        return makeError(std::string("JPEG decode: ") + tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(
            handle, data.data(), static_cast<unsigned long>(data.size()), &width, &height, &subsampling, &colorspace)
        != 0)
        return turboError("bad header", handle);
    if (width < 1 || height < 1)
        return makeError("JPEG decode: header gives an empty image");
    int components = 3;
    if (colorspace == TJCS_GRAY)
        components = 1;
    else if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        components = 4;
    return Header { { width, height, components }, handle };
}

}

Result<JpegInfo> readJpegHeader(std::span<const uint8_t> data)
{
    auto header = readHeader(data);
    if (!header)
        return makeError(header.error());
    return header->info;
}

namespace {

// Whether the data ends with the end-of-image marker, zero padding after it allowed.
bool endsWithEndOfImage(std::span<const uint8_t> data)
{
    size_t end = data.size();
    while (end > 0 && data[end - 1] == 0)
        --end;
    return end >= 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9;
}

Result<ImageRef> decode(std::span<const uint8_t> data, PixelFormat format, bool acceptWarnings, std::string* warning)
{
    auto header = readHeader(data);
    if (!header)
        return makeError(header.error());
    const JpegInfo& info = header->info;
    const size_t bytesPerRow = size_t(info.width) * bytesPerPixel(format);
    const size_t byteLength = bytesPerRow * size_t(info.height);
    std::shared_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[byteLength]);
    if (!pixels)
        return makeError("JPEG decode: out of memory for " + std::to_string(info.width) + "x"
            + std::to_string(info.height) + " pixels");
    // TJFLAG_STOPONWARNING: a warning (premature end of data, corrupt entropy data) stops
    // the decode and fails it instead of returning a picture padded with gray.
    int status = tjDecompress2(header->handle, data.data(), static_cast<unsigned long>(data.size()), pixels.get(),
        info.width, static_cast<int>(bytesPerRow), info.height, format == PixelFormat::Gray8 ? TJPF_GRAY : TJPF_BGRX,
        acceptWarnings ? 0 : TJFLAG_STOPONWARNING);
    if (status != 0) {
        if (!acceptWarnings || tjGetErrorCode(header->handle) != TJERR_WARNING)
            return turboError("bad data", header->handle);
        if (warning)
            *warning = tjGetErrorStr2(header->handle);
        // As after any failure, the handle is not used again.
        decompressor().discard();
    }
    return Image::create(info.width, info.height, static_cast<int>(bytesPerRow), format, std::move(pixels));
}

}

Result<ImageRef> decodeJpeg(std::span<const uint8_t> data, PixelFormat format)
{
    return decode(data, format, false, nullptr);
}

Result<ImageRef> decodeCameraFrame(std::span<const uint8_t> data, std::string* warning)
{
    if (warning)
        warning->clear();
    if (!data.empty() && !endsWithEndOfImage(data))
        return makeError("JPEG decode: the frame is cut short (no end-of-image marker)");
    return decode(data, PixelFormat::BGRX, true, warning);
}

}
