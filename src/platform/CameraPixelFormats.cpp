#include "platform/CameraPixelFormats.h"

#include "kit/imageio/JpegDecoder.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace lumivane {

namespace {

struct FormatName {
    CameraPixelFormat format;
    std::string_view name;
};

// In order of preference.
constexpr FormatName formatNames[] = {
    { CameraPixelFormat::BGRx, "BGRx" },
    { CameraPixelFormat::BGRA, "BGRA" },
    { CameraPixelFormat::RGBx, "RGBx" },
    { CameraPixelFormat::RGBA, "RGBA" },
    { CameraPixelFormat::xRGB, "xRGB" },
    { CameraPixelFormat::ARGB, "ARGB" },
    { CameraPixelFormat::xBGR, "xBGR" },
    { CameraPixelFormat::ABGR, "ABGR" },
    { CameraPixelFormat::BGR, "BGR" },
    { CameraPixelFormat::RGB, "RGB" },
    { CameraPixelFormat::YUY2, "YUY2" },
    { CameraPixelFormat::UYVY, "UYVY" },
    { CameraPixelFormat::YVYU, "YVYU" },
    { CameraPixelFormat::NV12, "NV12" },
    { CameraPixelFormat::NV21, "NV21" },
    { CameraPixelFormat::I420, "I420" },
    { CameraPixelFormat::YV12, "YV12" },
    { CameraPixelFormat::MJPG, "MJPG" },
};

uint8_t clampByte(int value)
{
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// BT.601 limited range, in the integer form the webcam path uses.
inline void yuvToBGRX(int y, int u, int v, uint8_t* out)
{
    int c = 298 * (y - 16), d = u - 128, e = v - 128;
    out[0] = clampByte((c + 516 * d + 128) >> 8);
    out[1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clampByte((c + 409 * e + 128) >> 8);
    out[3] = 0xFF;
}

bool isPlanar420(CameraPixelFormat format)
{
    return format == CameraPixelFormat::NV12 || format == CameraPixelFormat::NV21 || format == CameraPixelFormat::I420
        || format == CameraPixelFormat::YV12;
}

// Bytes a pixel takes in a packed format; 0 for the others.
size_t packedBytesPerPixel(CameraPixelFormat format)
{
    switch (format) {
    case CameraPixelFormat::RGB:
    case CameraPixelFormat::BGR:
        return 3;
    case CameraPixelFormat::YUY2:
    case CameraPixelFormat::UYVY:
    case CameraPixelFormat::YVYU:
        return 2;
    case CameraPixelFormat::NV12:
    case CameraPixelFormat::NV21:
    case CameraPixelFormat::I420:
    case CameraPixelFormat::YV12:
    case CameraPixelFormat::MJPG:
        return 0;
    default:
        return 4;
    }
}

// Where R, G and B sit in a pixel of a packed RGB format.
struct RGBOffsets {
    int r, g, b;
};

RGBOffsets rgbOffsets(CameraPixelFormat format)
{
    switch (format) {
    case CameraPixelFormat::RGB:
    case CameraPixelFormat::RGBx:
    case CameraPixelFormat::RGBA:
        return { 0, 1, 2 };
    case CameraPixelFormat::BGR:
    case CameraPixelFormat::BGRx:
    case CameraPixelFormat::BGRA:
        return { 2, 1, 0 };
    case CameraPixelFormat::xRGB:
    case CameraPixelFormat::ARGB:
        return { 1, 2, 3 };
    default: // xBGR, ABGR
        return { 3, 2, 1 };
    }
}

bool planeHolds(const CameraFrameData& frame, int plane, size_t rowBytes, int rows)
{
    return frame.planes[plane] && frame.bytesPerRow[plane] >= rowBytes
        && frame.sizes[plane] >= frame.bytesPerRow[plane] * size_t(rows - 1) + rowBytes;
}

}

const std::vector<CameraPixelFormat>& allCameraPixelFormats()
{
    static const std::vector<CameraPixelFormat> formats = [] {
        std::vector<CameraPixelFormat> list;
        for (const auto& entry : formatNames)
            list.push_back(entry.format);
        return list;
    }();
    return formats;
}

std::string_view cameraPixelFormatName(CameraPixelFormat format)
{
    for (const auto& entry : formatNames) {
        if (entry.format == format)
            return entry.name;
    }
    return "?";
}

std::optional<CameraPixelFormat> cameraPixelFormatNamed(std::string_view name)
{
    for (const auto& entry : formatNames) {
        if (entry.name == name)
            return entry.format;
    }
    return std::nullopt;
}

CameraFrameData standardPlanes(
    CameraPixelFormat format, int width, int height, const uint8_t* data, size_t size, size_t bytesPerRow)
{
    CameraFrameData frame;
    frame.width = width;
    frame.height = height;
    if (format == CameraPixelFormat::MJPG) {
        frame.planes[0] = data;
        frame.sizes[0] = size;
        return frame;
    }
    if (!isPlanar420(format)) {
        size_t tight = size_t(width) * packedBytesPerPixel(format);
        if (format == CameraPixelFormat::YUY2 || format == CameraPixelFormat::UYVY || format == CameraPixelFormat::YVYU)
            tight = size_t((width + 1) / 2) * 4;
        frame.planes[0] = data;
        frame.bytesPerRow[0] = bytesPerRow ? bytesPerRow : tight;
        frame.sizes[0] = size;
        return frame;
    }
    size_t lumaRow = bytesPerRow ? bytesPerRow : size_t(width);
    int chromaRows = (height + 1) / 2;
    size_t lumaSize = lumaRow * size_t(height);
    bool semiPlanar = format == CameraPixelFormat::NV12 || format == CameraPixelFormat::NV21;
    // The chroma rows: as long as the luma rows when interleaved, half as long when not.
    size_t chromaRow = semiPlanar ? lumaRow : (lumaRow + 1) / 2;
    size_t chromaSize = chromaRow * size_t(chromaRows);
    auto part = [&](size_t offset, size_t length, int plane, size_t row) {
        if (offset > size)
            return;
        frame.planes[plane] = data + offset;
        frame.bytesPerRow[plane] = row;
        frame.sizes[plane] = std::min(length, size - offset);
    };
    part(0, lumaSize, 0, lumaRow);
    part(lumaSize, chromaSize, 1, chromaRow);
    if (!semiPlanar)
        part(lumaSize + chromaSize, chromaSize, 2, chromaRow);
    return frame;
}

kit::Result<kit::ImageRef> convertCameraFrame(CameraPixelFormat format, const CameraFrameData& frame)
{
    const int width = frame.width, height = frame.height;
    if (width <= 0 || height <= 0)
        return kit::makeError("a frame of " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
    if (format == CameraPixelFormat::MJPG) {
        if (!frame.planes[0] || frame.sizes[0] == 0)
            return kit::makeError("an empty JPEG frame");
        return kit::decodeCameraFrame({ frame.planes[0], frame.sizes[0] });
    }
    auto tooShort = [&] {
        return kit::makeError(std::string("a ") + std::string(cameraPixelFormatName(format)) + " frame of "
            + std::to_string(width) + "x" + std::to_string(height) + " with too little data");
    };
    const int chromaWidth = (width + 1) / 2, chromaRows = (height + 1) / 2;
    switch (format) {
    case CameraPixelFormat::NV12:
    case CameraPixelFormat::NV21:
        if (!planeHolds(frame, 0, size_t(width), height) || !planeHolds(frame, 1, size_t(chromaWidth) * 2, chromaRows))
            return tooShort();
        break;
    case CameraPixelFormat::I420:
    case CameraPixelFormat::YV12:
        if (!planeHolds(frame, 0, size_t(width), height) || !planeHolds(frame, 1, size_t(chromaWidth), chromaRows)
            || !planeHolds(frame, 2, size_t(chromaWidth), chromaRows))
            return tooShort();
        break;
    case CameraPixelFormat::YUY2:
    case CameraPixelFormat::UYVY:
    case CameraPixelFormat::YVYU:
        if (!planeHolds(frame, 0, size_t(chromaWidth) * 4, height))
            return tooShort();
        break;
    default:
        if (!planeHolds(frame, 0, size_t(width) * packedBytesPerPixel(format), height))
            return tooShort();
        break;
    }

    const size_t rowBytes = size_t(width) * 4;
    auto* pixels = new (std::nothrow) uint8_t[rowBytes * size_t(height)];
    if (!pixels)
        return kit::makeError("out of memory");
    std::shared_ptr<const uint8_t[]> buffer(pixels, std::default_delete<uint8_t[]>());

    for (int y = 0; y < height; ++y) {
        uint8_t* out = pixels + size_t(y) * rowBytes;
        const uint8_t* row = frame.planes[0] + size_t(y) * frame.bytesPerRow[0];
        switch (format) {
        case CameraPixelFormat::YUY2:
        case CameraPixelFormat::UYVY:
        case CameraPixelFormat::YVYU: {
            // Offsets of Y0, Y1, U and V in each four-byte pair of pixels.
            int y0 = 0, y1 = 2, u = 1, v = 3;
            if (format == CameraPixelFormat::UYVY)
                y0 = 1, y1 = 3, u = 0, v = 2;
            else if (format == CameraPixelFormat::YVYU)
                u = 3, v = 1;
            for (int x = 0; x < width; x += 2, row += 4, out += 8) {
                yuvToBGRX(row[y0], row[u], row[v], out);
                if (x + 1 < width)
                    yuvToBGRX(row[y1], row[u], row[v], out + 4);
            }
            break;
        }
        case CameraPixelFormat::NV12:
        case CameraPixelFormat::NV21: {
            const uint8_t* chroma = frame.planes[1] + size_t(y / 2) * frame.bytesPerRow[1];
            int u = format == CameraPixelFormat::NV12 ? 0 : 1, v = 1 - u;
            for (int x = 0; x < width; ++x, out += 4)
                yuvToBGRX(row[x], chroma[(x / 2) * 2 + u], chroma[(x / 2) * 2 + v], out);
            break;
        }
        case CameraPixelFormat::I420:
        case CameraPixelFormat::YV12: {
            int uPlane = format == CameraPixelFormat::I420 ? 1 : 2, vPlane = 3 - uPlane;
            const uint8_t* us = frame.planes[uPlane] + size_t(y / 2) * frame.bytesPerRow[uPlane];
            const uint8_t* vs = frame.planes[vPlane] + size_t(y / 2) * frame.bytesPerRow[vPlane];
            for (int x = 0; x < width; ++x, out += 4)
                yuvToBGRX(row[x], us[x / 2], vs[x / 2], out);
            break;
        }
        default: {
            const size_t step = packedBytesPerPixel(format);
            const RGBOffsets at = rgbOffsets(format);
            for (int x = 0; x < width; ++x, row += step, out += 4) {
                out[0] = row[at.b];
                out[1] = row[at.g];
                out[2] = row[at.r];
                out[3] = 0xFF;
            }
            break;
        }
        }
    }
    auto image = kit::Image::create(width, height, int(rowBytes), kit::PixelFormat::BGRX, buffer);
    if (!image)
        return kit::makeError("cannot make the image");
    return image;
}

}
