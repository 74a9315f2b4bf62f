/*
 * Checks that camera frames in the offered pixel formats become images of four bytes a pixel:
 * blue, green, red and an opaque fourth. A small scene is given by formulas; encodeScene() lays it
 * out in a format, standardPlanes() says where its planes lie in the buffer, and
 * convertCameraFrame() makes the image, which is compared with the formulas pixel by pixel. Short
 * frames, odd sizes, Motion JPEG and the format names have tests of their own.
 */
#include "platform/CameraPixelFormats.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/imageio/JpegWriterTurbo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace lumivane;
using F = CameraPixelFormat;

namespace {

struct RGB {
    int r, g, b;
};

// A 6 × 4 scene: one colour a 2 × 2 block (chroma is shared there in 4:2:0 and 4:2:2),
// the brightness varied inside each block so that a pixel read from the wrong place shows.
constexpr int sceneWidth = 6;
// Both sizes are even, so the scene is whole 2 × 2 blocks: 6 / 2 = 3 across and 4 / 2 = 2 down,
// the shape of blockColours. A larger scene needs a larger table, as sceneYUV() indexes it without
// a check.
constexpr int sceneHeight = 4;

struct YUV {
    int y, u, v;
};

// Per block: a red, a green, a blue, a white, a grey and a dark orange, in limited range.
constexpr YUV blockColours[2][3] = {
    { { 81, 90, 240 }, { 145, 54, 34 }, { 41, 240, 110 } },
    { { 235, 128, 128 }, { 126, 128, 128 }, { 90, 80, 170 } },
};

// Only the brightness changes inside a block, so one chroma sample is exact for all four of its
// pixels. Pixel (3, 1) lies in block [0][1] and has y = 145 + 6 - 4 = 147, with u 54 and v 34 as
// its neighbours have.
YUV sceneYUV(int x, int y)
{
    YUV colour = blockColours[y / 2][x / 2];
    colour.y += (x % 2) * 6 - (y % 2) * 4;
    return colour;
}

// Works in floating point and rounds once at the end. The red block (81, 90, 240) gives luma 75.7,
// so red is 75.7 + 1.596 × 112 = 254.4, that is 254, and green and blue fall below 0 and become 0.
RGB reference(const YUV& c)
{
    double luma = 1.164 * (c.y - 16), d = c.u - 128, e = c.v - 128;
    // The scene goes outside the range on purpose of its brightness steps: the white block reaches
    // y = 241, where 1.164 × 225 = 261.9 has to end as 255 and not wrap round.
    auto clamp = [](double value) { return int(std::lround(std::min(255.0, std::max(0.0, value)))); };
    return { clamp(luma + 1.596 * e), clamp(luma - 0.392 * d - 0.813 * e), clamp(luma + 2.017 * d) };
}

// Red, green and blue differ from each other at each pixel of the scene, so channels in the wrong
// order show everywhere. Pixel (5, 3) is 205, 97, 152.
RGB sceneRGB(int x, int y)
{
    return { 20 + x * 37, 250 - y * 51, (x * 13 + y * 29) % 256 };
}

// Decides which formula a format is checked against and how strictly. A YUV format missing here
// would be compared with sceneRGB(), a scene that was never encoded for it.
bool isYUV(F format)
{
    switch (format) {
    case F::YUY2:
    case F::UYVY:
    case F::YVYU:
    case F::NV12:
    case F::NV21:
    case F::I420:
    case F::YV12:
        return true;
    default:
        return false;
    }
}

// The scene in `format`, rows padded by `padding` bytes, in the standard one-block layout.
std::vector<uint8_t> encodeScene(F format, size_t padding, size_t* bytesPerRow)
{
    std::vector<uint8_t> bytes;
    const int w = sceneWidth, h = sceneHeight;
    // The arguments r, g, b and pad are the places of the channels inside a pixel of `size` bytes,
    // and -1 means there is no fourth byte. BGRx, for one, is 4 bytes with 2, 1, 0 and 3.
    auto packedRGB = [&](int size, int r, int g, int b, int pad) {
        *bytesPerRow = size_t(w * size) + padding;
        // Padding at the row ends keeps this filler, so a conversion that steps by the wrong row
        // length picks it up in place of pixels.
        bytes.assign(*bytesPerRow * h, 0x5A);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = bytes.data() + size_t(y) * *bytesPerRow + size_t(x) * size;
                RGB c = sceneRGB(x, y);
                p[r] = uint8_t(c.r), p[g] = uint8_t(c.g), p[b] = uint8_t(c.b);
                if (pad >= 0)
                    p[pad] = 0x00; // alpha or padding: never copied
            }
        }
    };
    switch (format) {
    case F::RGB:
        packedRGB(3, 0, 1, 2, -1);
        break;
    case F::BGR:
        packedRGB(3, 2, 1, 0, -1);
        break;
    case F::RGBx:
    case F::RGBA:
        packedRGB(4, 0, 1, 2, 3);
        break;
    case F::BGRx:
    case F::BGRA:
        packedRGB(4, 2, 1, 0, 3);
        break;
    case F::xRGB:
    case F::ARGB:
        packedRGB(4, 1, 2, 3, 0);
        break;
    case F::xBGR:
    case F::ABGR:
        packedRGB(4, 3, 2, 1, 0);
        break;
    case F::YUY2:
    case F::UYVY:
    case F::YVYU: {
        *bytesPerRow = size_t(w * 2) + padding;
        bytes.assign(*bytesPerRow * h, 0x5A);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; x += 2) {
                uint8_t* p = bytes.data() + size_t(y) * *bytesPerRow + size_t(x) * 2;
                // Two pixels share four bytes: a brightness each and one u and v. The chroma is
                // taken from the left pixel and holds for the right one too, as both lie in the
                // same block.
                YUV a = sceneYUV(x, y), b = sceneYUV(x + 1, y);
                if (format == F::YUY2)
                    p[0] = uint8_t(a.y), p[1] = uint8_t(a.u), p[2] = uint8_t(b.y), p[3] = uint8_t(a.v);
                else if (format == F::UYVY)
                    p[0] = uint8_t(a.u), p[1] = uint8_t(a.y), p[2] = uint8_t(a.v), p[3] = uint8_t(b.y);
                else
                    p[0] = uint8_t(a.y), p[1] = uint8_t(a.v), p[2] = uint8_t(b.y), p[3] = uint8_t(a.u);
            }
        }
        break;
    }
    // Takes any format not named above, so MJPG must not be passed in; both callers sort it out
    // first.
    default: { // 4:2:0
        *bytesPerRow = size_t(w) + padding;
        const size_t luma = *bytesPerRow * h;
        const bool semi = format == F::NV12 || format == F::NV21;
        // Interleaved u and v need as many bytes a row as the luma, separate planes half of that,
        // rounded up. With 10 bytes of padding the luma row is 16 bytes and a separate chroma row
        // 8; without padding they are 6 and 3.
        const size_t chromaRow = semi ? *bytesPerRow : (*bytesPerRow + 1) / 2;
        const size_t chroma = chromaRow * (h / 2);
        bytes.assign(luma + chroma * (semi ? 1 : 2), 0x5A);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                bytes[size_t(y) * *bytesPerRow + size_t(x)] = uint8_t(sceneYUV(x, y).y);
        }
        for (int y = 0; y < h / 2; ++y) {
            for (int x = 0; x < w / 2; ++x) {
                YUV c = sceneYUV(x * 2, y * 2);
                if (semi) {
                    uint8_t* p = bytes.data() + luma + size_t(y) * chromaRow + size_t(x) * 2;
                    p[format == F::NV12 ? 0 : 1] = uint8_t(c.u);
                    p[format == F::NV12 ? 1 : 0] = uint8_t(c.v);
                } else {
                    // I420 and YV12 differ only in which of the two chroma planes comes first
                    // after the luma.
                    size_t uPlane = luma + (format == F::I420 ? 0 : chroma),
                           vPlane = luma + (format == F::I420 ? chroma : 0);
                    bytes[uPlane + size_t(y) * chromaRow + size_t(x)] = uint8_t(c.u);
                    bytes[vPlane + size_t(y) * chromaRow + size_t(x)] = uint8_t(c.v);
                }
            }
        }
        break;
    }
    }
    return bytes;
}

}

// Every format the camera offers to PipeWire, tight and with padded rows, is converted to
// the scene's pixels: exactly for RGB, within a step of the BT.601 formula for YUV; the
// fourth byte is always opaque.
TEST(CameraPixelFormats, EveryFormatConvertsToTheScenesPixels)
{
    for (F format : allCameraPixelFormats()) {
        if (format == F::MJPG)
            continue;
        for (size_t padding : { size_t(0), size_t(10) }) {
            const std::string label = std::string(cameraPixelFormatName(format)) + (padding ? " padded" : " tight");
            size_t bytesPerRow = 0;
            auto bytes = encodeScene(format, padding, &bytesPerRow);
            // Tight rows are passed as 0, so standardPlanes() has to work out their length itself;
            // padded ones are given, for RGB 6 × 3 + 10 = 28 bytes.
            auto planes = standardPlanes(
                format, sceneWidth, sceneHeight, bytes.data(), bytes.size(), padding ? bytesPerRow : 0);
            auto image = convertCameraFrame(format, planes);
            ASSERT_TRUE(image) << label << ": " << image.error();
            ASSERT_EQ((*image)->width(), sceneWidth) << label;
            ASSERT_EQ((*image)->height(), sceneHeight) << label;
            const int tolerance = isYUV(format) ? 1 : 0;
            for (int y = 0; y < sceneHeight; ++y) {
                const uint8_t* row = (*image)->row(y);
                for (int x = 0; x < sceneWidth; ++x) {
                    RGB expected = isYUV(format) ? reference(sceneYUV(x, y)) : sceneRGB(x, y);
                    const uint8_t* p = row + x * 4;
                    EXPECT_NEAR(p[2], expected.r, tolerance) << label << " red at " << x << "," << y;
                    EXPECT_NEAR(p[1], expected.g, tolerance) << label << " green at " << x << "," << y;
                    EXPECT_NEAR(p[0], expected.b, tolerance) << label << " blue at " << x << "," << y;
                    EXPECT_EQ(p[3], 0xFF) << label << " pad at " << x << "," << y;
                }
            }
        }
    }
}

// A frame shorter than its size says, in any format, is refused, never read past its end.
TEST(CameraPixelFormats, AShortFrameIsRefused)
{
    for (F format : allCameraPixelFormats()) {
        size_t bytesPerRow = 0;
        // Motion JPEG has no fixed layout to cut short, so it is tried with no bytes at all. The
        // others lose their second half: RGB goes from 72 bytes to 36.
        auto bytes = format == F::MJPG ? std::vector<uint8_t>() : encodeScene(format, 0, &bytesPerRow);
        bytes.resize(bytes.size() / 2);
        auto planes = standardPlanes(format, sceneWidth, sceneHeight, bytes.data(), bytes.size(), 0);
        EXPECT_FALSE(convertCameraFrame(format, planes)) << cameraPixelFormatName(format);
    }
}

// Odd sizes: the last column and row take the chroma of the half-size planes' last sample.
TEST(CameraPixelFormats, OddSizesInFourTwoZeroReadTheirLastChromaSample)
{
    const int w = 3, h = 3;
    // I420, 3 × 3: luma 3 × 3, chroma 2 × 2.
    std::vector<uint8_t> bytes(9 + 4 + 4, 128);
    for (int i = 0; i < 9; ++i)
        bytes[size_t(i)] = 126;
    // The u plane starts after the 9 luma bytes and the v plane 4 later, at 13. In a 2 × 2 plane,
    // + 3 is row 1, column 1, the sample that pixel (2, 2) must use.
    bytes[9 + 3] = 54, bytes[13 + 3] = 34; // the bottom right chroma sample: green
    auto image = convertCameraFrame(F::I420, standardPlanes(F::I420, w, h, bytes.data(), bytes.size(), 0));
    ASSERT_TRUE(image) << image.error();
    const uint8_t* corner = (*image)->row(2) + 2 * 4;
    // Works out to green 233 and red 0, where the grey of the other samples gives 128 for both, so
    // a wrong sample is far outside the tolerance.
    RGB green = reference({ 126, 54, 34 });
    EXPECT_NEAR(corner[1], green.g, 1);
    EXPECT_NEAR(corner[2], green.r, 1);
    // Pixel (0, 0) uses the first chroma sample, which was left at 128, and so must stay grey.
    const uint8_t* topLeft = (*image)->row(0);
    RGB grey = reference({ 126, 128, 128 });
    EXPECT_NEAR(topLeft[0], grey.b, 1);
}

// Motion JPEG frames are decoded: a flat picture comes back flat, within JPEG's error.
TEST(CameraPixelFormats, MotionJpegFramesAreDecoded)
{
    auto context = kit::BitmapContext::create(64, 48, 64 * 4, kit::PixelFormat::BGRX);
    ASSERT_TRUE(context);
    context->setFillColor(0.8, 0.2, 0.1, 1);
    context->fillRect({ 0, 0, 64, 48 });
    auto jpeg = kit::encodeJpeg(*context->makeImage(), nullptr, 90);
    ASSERT_TRUE(jpeg);
    auto image = convertCameraFrame(F::MJPG, standardPlanes(F::MJPG, 64, 48, jpeg->data(), jpeg->size(), 0));
    ASSERT_TRUE(image) << image.error();
    const uint8_t* p = (*image)->row(24) + 32 * 4;
    // The fill colour in bytes: 0.8 × 255 = 204, 0.2 × 255 = 51 and 0.1 × 255 = 25.5, taken as 26.
    // The pixel is the middle one of the picture.
    EXPECT_NEAR(p[2], 204, 4);
    EXPECT_NEAR(p[1], 51, 4);
    EXPECT_NEAR(p[0], 26, 4);
}

TEST(CameraPixelFormats, NamesRoundTrip)
{
    for (F format : allCameraPixelFormats())
        EXPECT_EQ(cameraPixelFormatNamed(cameraPixelFormatName(format)), format);
    // An unknown name gives no format, not some default one.
    EXPECT_FALSE(cameraPixelFormatNamed("H264"));
}
