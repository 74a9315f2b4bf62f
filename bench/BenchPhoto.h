#pragma once

// The benchmarks' frame: the centre 1600×1200 of a detailed real photo that Debian's
// mate-backgrounds package ships (tools/setup --bench installs it).

#include "kit/foundation/Result.h"
#include "kit/graphics/Image.h"
#include "kit/imageio/JpegDecoder.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

constexpr const char* photoPath = "/usr/share/backgrounds/mate/nature/RainDrops.jpg";

// The centre 1600×1200 of the photo as a BGRX image with packed rows, or why there is none.
inline kit::Result<kit::ImageRef> loadPhotoFrame()
{
    std::ifstream file(photoPath, std::ios::binary);
    std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    if (bytes.empty())
        return kit::makeError(std::string(photoPath) + " is missing: install mate-backgrounds (tools/setup --bench)");
    auto photo = kit::decodeJpeg(bytes);
    if (!photo)
        return kit::makeError(photo.error());
    const kit::Image& image = **photo;
    if (image.width() < 1600 || image.height() < 1200)
        return kit::makeError(std::string(photoPath) + " is smaller than 1600x1200");
    std::vector<uint8_t> pixels(size_t(1600) * 1200 * 4);
    int left = (image.width() - 1600) / 2, top = (image.height() - 1200) / 2;
    for (int y = 0; y < 1200; ++y)
        std::memcpy(&pixels[size_t(y) * 1600 * 4], image.row(top + y) + left * 4, 1600 * 4);
    return kit::Image::copy(1600, 1200, 1600 * 4, kit::PixelFormat::BGRX, pixels.data());
}

// The baseline of every ratio: one bare TurboJPEG encode of BGRX pixels (quality 75, 4:2:0)
// into a preallocated buffer, on the calling thread, repeated for the benchmark's state.
inline void bareTurboEncode(benchmark::State& state, const uint8_t* pixels, int width, int height, int bytesPerRow)
{
    tjhandle handle = tjInitCompress();
    unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
    unsigned char* buffer = tjAlloc(int(capacity));
    for (auto _ : state) {
        unsigned long size = capacity;
        if (tjCompress2(
                handle, pixels, width, bytesPerRow, height, TJPF_BGRX, &buffer, &size, TJSAMP_420, 75, TJFLAG_NOREALLOC)
            != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    tjFree(buffer);
    tjDestroy(handle);
}

}
