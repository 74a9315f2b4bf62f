#pragma once

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumivane {

// The frame layouts a camera stream may deliver (PipeWire's names; libcamera's raw formats
// reach the program as these). Byte order is memory order: RGBx is R, G, B, pad.
enum class CameraPixelFormat {
    YUY2, // packed Y0 U Y1 V
    UYVY, // packed U Y0 V Y1
    YVYU, // packed Y0 V Y1 U
    NV12, // Y plane, then interleaved U V at half size both ways
    NV21, // the same with V U
    I420, // Y, U, V planes; U and V at half size both ways
    YV12, // Y, V, U planes
    RGB,
    BGR,
    RGBx,
    BGRx,
    xRGB,
    xBGR,
    RGBA,
    BGRA,
    ARGB,
    ABGR,
    MJPG, // motion JPEG: each frame a JPEG picture
};

// Every layout, in the order the camera prefers them when a stream offers several (the
// cheapest to convert first; motion JPEG last among equals, as it costs a decode).
const std::vector<CameraPixelFormat>& allCameraPixelFormats();
std::string_view cameraPixelFormatName(CameraPixelFormat);
std::optional<CameraPixelFormat> cameraPixelFormatNamed(std::string_view);

// One frame as the stream hands it over: up to three planes, each with its row length in
// bytes and its size. Planar formats given in one block (one data pointer) are split by
// the caller with standardPlanes().
struct CameraFrameData {
    int width { 0 };
    int height { 0 };
    std::array<const uint8_t*, 3> planes {};
    std::array<size_t, 3> bytesPerRow {};
    std::array<size_t, 3> sizes {};
};

// The planes of a frame given as one contiguous block whose first plane's rows are
// `bytesPerRow` long (0: the tightest), in the standard layout of the format.
CameraFrameData standardPlanes(
    CameraPixelFormat, int width, int height, const uint8_t* data, size_t size, size_t bytesPerRow);

// The frame converted in one pass to the kit's opaque 4-byte layout (BGRX, the pad 0xFF);
// YUV is BT.601 limited range, as cameras give it. An error when the planes are too short
// for the size, or a JPEG frame cannot be decoded.
kit::Result<kit::ImageRef> convertCameraFrame(CameraPixelFormat, const CameraFrameData&);

}
