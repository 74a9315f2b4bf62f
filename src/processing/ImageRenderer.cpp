#include "processing/ImageRenderer.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/WorkerPool.h"
#include "kit/graphics/GraphicsContext.h"
#include "platform/PlatformGeneration.h"
#include "processing/ColorFilters.h"
#include "processing/SepiaAvx2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The scaler's loops get an AVX2 and an AVX-512 version on x86-64, picked at load time;
// sanitizer builds keep one.
#if defined(__x86_64__) && !defined(LUMIVANE_SINGLE_VERSION)
#define LUMIVANE_SCALER_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define LUMIVANE_SCALER_CLONES
#endif

// The vector types are internal to this file, so their calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumivane {

namespace {

// A name as an EXIF text holds it: printable ASCII (anything else becomes a space), trimmed,
// at most 64 characters.
std::string exifText(const std::string& name)
{
    std::string text;
    for (char c : name)
        text += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E) ? c : ' ';
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    return text.substr(0, 64);
}

// The turns are made with single-precision π and π/2, as the platform's float math has them.
constexpr float pi = 3.14159265358979323846f;
constexpr float halfPi = 1.57079632679489661923f;
constexpr double radiansPerDegree = 0.017453292519943295;

constexpr int thumbnailSide = 75;
constexpr int quickViewWidth = 300;
constexpr int quickViewHeight = 400;

// `extent` / `zoom` in single precision, truncated. A zoom of 0 or below (none taken yet)
// or not a number crops nothing away, like any zoom below 1: the crop is cut to the image.
int cropExtent(float extent, float zoom)
{
    float quotient = extent / zoom;
    if (!(quotient > 0) || !(quotient < 1e7f))
        quotient = 1e7f;
    return int(quotient);
}

bool isFilterMode(int colorMode)
{
    return colorMode >= 2 && colorMode <= 6;
}

// The horizontal pass of the scaler. Each output pixel is left·p[x] + right·p[x + 1] per
// channel, with x a byte offset whose pixel and the next lie in the row and the weights
// summing to 128 (an edge pixel clamped to itself is p·128, put as the weight of the
// neighbour made 0). The sums (at most 32640) are kept as 16 bits a channel.
struct HorizontalTaps {
    std::vector<int32_t> offset; // bytes
    std::vector<int32_t> weights; // left | right << 16, four times (one for each channel)
};

void horizontalPass(const uint8_t* source, const HorizontalTaps& taps, int begin, int end, uint16_t* out)
{
    for (int x = begin; x < end; ++x) {
        const uint8_t* p = source + taps.offset[size_t(x)];
        uint32_t pair = uint32_t(taps.weights[size_t(x) * 4]);
        uint32_t left = pair & 0xffff, right = pair >> 16;
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = uint16_t(p[c] * left + p[4 + c] * right);
    }
}

#if defined(__x86_64__)
// The same with AVX2, four output pixels a step: the two neighbouring source pixels of each
// loaded at once, their bytes paired channel by channel, widened and multiplied with the
// weight pairs by vpmaddwd.
__attribute__((target("avx2"))) void horizontalPassAvx2(
    const uint8_t* source, const HorizontalTaps& taps, int width, uint16_t* out, const uint8_t* nextRow)
{
    // a.B b.B a.G b.G a.R b.R a.X b.X for each of the two pixels pairs in a 128-bit half.
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const int32_t* offset = taps.offset.data();
    const int32_t* weights = taps.weights.data();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        if (nextRow && x % 16 == 0)
            __builtin_prefetch(nextRow + offset[x], 0, 3);
        __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + offset[x]));
        __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + offset[x + 1]));
        __m128i p2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + offset[x + 2]));
        __m128i p3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + offset[x + 3]));
        __m128i first = _mm_shuffle_epi8(_mm_unpacklo_epi64(p0, p1), interleave);
        __m128i second = _mm_shuffle_epi8(_mm_unpacklo_epi64(p2, p3), interleave);
        __m256i sums01 = _mm256_madd_epi16(
            _mm256_cvtepu8_epi16(first), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * x)));
        __m256i sums23 = _mm256_madd_epi16(
            _mm256_cvtepu8_epi16(second), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * x + 8)));
        // packus interleaves the halves: pixels 0, 2 | 1, 3; the permute puts them in order.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(sums01, sums23), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), packed);
    }
    horizontalPass(source, taps, x, width, out);
}
#endif

// The horizontal pass with the best code the processor runs; the AVX2 code asks for
// `nextRow` (the source row needed next, if any) as it goes, as the doubling does.
void horizontalPassBest(
    const uint8_t* source, const HorizontalTaps& taps, int width, uint16_t* out, const uint8_t* nextRow)
{
#if defined(__x86_64__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && !usesPortableFilterCode()) {
        horizontalPassAvx2(source, taps, width, out, nextRow);
        return;
    }
#endif
    (void)nextRow;
    horizontalPass(source, taps, 0, width, out);
}

typedef uint16_t U16v __attribute__((vector_size(32)));
typedef uint32_t U32v __attribute__((vector_size(64)));
typedef uint8_t U8v __attribute__((vector_size(16)));

// The vertical pass: (upper·(128 − w) + lower·w) >> 14 for `count` values, 16 at a time.
LUMIVANE_SCALER_CLONES void verticalPass(
    const uint16_t* upper, const uint16_t* lower, int32_t weight, uint8_t* out, size_t count)
{
    const uint32_t w = uint32_t(weight), iw = 128 - w;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        U16v u, l;
        std::memcpy(&u, upper + i, sizeof u);
        std::memcpy(&l, lower + i, sizeof l);
        U32v sum = __builtin_convertvector(u, U32v) * iw + __builtin_convertvector(l, U32v) * w;
        U8v bytes = __builtin_convertvector(sum >> 14, U8v);
        std::memcpy(out + i, &bytes, sizeof bytes);
    }
    for (; i < count; ++i)
        out[i] = uint8_t((uint32_t(upper[i]) * iw + uint32_t(lower[i]) * w) >> 14);
}

#if defined(__x86_64__)
// The same with AVX2, 32 values a step: upper and lower values paired and multiplied with
// the weight pair by vpmaddwd.
__attribute__((target("avx2"))) inline __m256i blendSixteen(
    const uint16_t* upper, const uint16_t* lower, __m256i weights)
{
    __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper));
    __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
    __m256i low = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, l), weights), 14);
    __m256i high = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, l), weights), 14);
    return _mm256_packus_epi32(low, high); // back in the order of u
}

__attribute__((target("avx2"))) void verticalPassAvx2(
    const uint16_t* upper, const uint16_t* lower, int32_t weight, uint8_t* out, size_t count)
{
    const __m256i weights = _mm256_set1_epi32((128 - weight) | weight << 16);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(blendSixteen(upper + i, lower + i, weights),
                                                     blendSixteen(upper + i + 16, lower + i + 16, weights)),
            0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    verticalPass(upper + i, lower + i, weight, out + i, count - i);
}
#endif

void verticalPassBest(const uint16_t* upper, const uint16_t* lower, int32_t weight, uint8_t* out, size_t count)
{
#if defined(__x86_64__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && !usesPortableFilterCode()) {
        verticalPassAvx2(upper, lower, weight, out, count);
        return;
    }
#endif
    verticalPass(upper, lower, weight, out, count);
}

// Exactly twice the size, as the scaler's taps give it (Scaler::doubles): output column 2i
// has the taps i − 1 and i with weight 96 on the second, column 2i + 1 the taps i and i + 1
// with weight 32 (the edges clamped to the row), and the rows likewise. Every output value
// is then (9·near + 3·beside + 3·above-or-below + diagonal) >> 4: the factors 32 and 96 of
// the weights leave sums of at most 4080, kept as 16 bits without a multiply.
//
// Across, in the portable code: 3·p[i] + p[i − 1] and 3·p[i] + p[i + 1] for output pixels
// 2i and 2i + 1, 4 values a pixel in output order.
//
void doubleAcross(const uint8_t* row, int sourceWidth, uint16_t* out)
{
    for (int i = 0; i < sourceWidth; ++i) {
        const uint8_t* centre = row + 4 * size_t(i);
        const uint8_t* left = row + 4 * size_t(std::max(i - 1, 0));
        const uint8_t* right = row + 4 * size_t(std::min(i + 1, sourceWidth - 1));
        for (int c = 0; c < 4; ++c) {
            const int triple = 3 * centre[c];
            out[8 * size_t(i) + size_t(c)] = uint16_t(triple + left[c]);
            out[8 * size_t(i) + 4 + size_t(c)] = uint16_t(triple + right[c]);
        }
    }
}

// Down, in the portable code: (3·near + far) >> 4 for `count` values.
LUMIVANE_SCALER_CLONES void doubleDown(const uint16_t* nearRow, const uint16_t* farRow, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t((3 * nearRow[i] + farRow[i]) >> 4);
}

#if defined(__x86_64__)
// Doubling with AVX2.
//
// Across: for each group of 8 source pixels, four vectors of 16-bit sums: 3·p[i] + p[i − 1]
// (the even output pixels) and 3·p[i] + p[i + 1] (the odd ones), each as the channel pairs
// blue-red and green-fourth byte that the sepia takes. sourceWidth is a multiple of 8; the
// first and last groups read their neighbours from a copy with the edge pixel repeated.
//
// It asks for `nextRow` (the source row needed next, if any) as it goes: a row of a large
// frame is not in the cache yet, and the processor's prefetcher does not follow the jump to
// the next row (the pass across took half as long with it; asking for the whole row at once
// did not help). The portable passes go without: there it did not measure faster.
__attribute__((target("avx2"))) void doubleAcrossAvx2(
    const uint8_t* row, int sourceWidth, uint16_t* out, const uint8_t* nextRow)
{
    auto load = [](const uint8_t* p) __attribute__((target("avx2")))
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    auto store = [](uint16_t * p, __m256i v) __attribute__((target("avx2")))
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    };
    for (int i = 0; i < sourceWidth; i += 8, out += 64) {
        if (nextRow)
            __builtin_prefetch(nextRow + 4 * size_t(i), 0, 3);
        // Pixels i − 1 to i + 8, clamped to the row.
        uint8_t edge[10 * 4];
        const uint8_t* at = row + 4 * size_t(i) - 4;
        if (i == 0 || i + 8 == sourceWidth) {
            for (int k = 0; k < 10; ++k)
                std::memcpy(edge + 4 * k, row + 4 * size_t(std::clamp(i - 1 + k, 0, sourceWidth - 1)), 4);
            at = edge;
        }
        __m256i leftBR, leftGX, centreBR, centreGX, rightBR, rightGX;
        detail::channelPairsAvx2(load(at), leftBR, leftGX);
        detail::channelPairsAvx2(load(at + 4), centreBR, centreGX);
        detail::channelPairsAvx2(load(at + 8), rightBR, rightGX);
        const __m256i tripleBR = _mm256_add_epi16(_mm256_slli_epi16(centreBR, 1), centreBR);
        const __m256i tripleGX = _mm256_add_epi16(_mm256_slli_epi16(centreGX, 1), centreGX);
        store(out, _mm256_add_epi16(tripleBR, leftBR));
        store(out + 16, _mm256_add_epi16(tripleGX, leftGX));
        store(out + 32, _mm256_add_epi16(tripleBR, rightBR));
        store(out + 48, _mm256_add_epi16(tripleGX, rightGX));
    }
}

// Down: one output row from the across sums of its nearer source row and of the other,
// (3·near + far) >> 4, and filtered as it is made: `filter` 0 none (the fourth byte
// scaled as the others), 2 sepia, 3 negative (byte 3 cleared by both).
template<int filter>
__attribute__((target("avx2"))) void doubleDownAvx2(
    const uint16_t* nearRow, const uint16_t* farRow, int sourceWidth, uint8_t* out)
{
    const __m256i colour = _mm256_set1_epi32(0x00ffffff);
    // Even and odd pixels side by side, in order.
    auto store = [](uint8_t * to, __m256i even, __m256i odd) __attribute__((target("avx2")))
    {
        const __m256i low = _mm256_unpacklo_epi32(even, odd), high = _mm256_unpackhi_epi32(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), _mm256_permute2x128_si256(low, high, 0x31));
    };
    // Sepia: the sums of every step are kept aside and the count moves on where the step
    // must be redone in doubles, as the filter's sepia run does (no mispredicted branch for
    // each such step).
    struct Step {
        __m256i v[4];
        uint8_t* out;
    };
    constexpr size_t capacity = filter == 2 ? 16 : 1;
    Step aside[capacity];
    size_t count = 0;
    auto redo = [&]() __attribute__((target("avx2")))
    {
        for (size_t i = 0; i < count; ++i) {
            const Step& step = aside[i];
            store(step.out, detail::sepiaEightInDoublesAvx2(step.v[0], step.v[1]),
                detail::sepiaEightInDoublesAvx2(step.v[2], step.v[3]));
        }
        count = 0;
    };
    for (int i = 0; i < sourceWidth; i += 8, nearRow += 64, farRow += 64, out += 64) {
        __m256i v[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nearRow + 16 * k));
            const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(farRow + 16 * k));
            v[k] = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(n, n), _mm256_add_epi16(n, f)), 4);
        }
        if constexpr (filter == 2) {
            unsigned evenRedo, oddRedo;
            store(out, detail::sepiaEightQuickAvx2(v[0], v[1], evenRedo),
                detail::sepiaEightQuickAvx2(v[2], v[3], oddRedo));
            aside[count] = { { v[0], v[1], v[2], v[3] }, out };
            count += (evenRedo | oddRedo) != 0;
            if (__builtin_expect(count == capacity, 0))
                redo();
        } else {
            __m256i even = _mm256_or_si256(v[0], _mm256_slli_epi32(v[1], 8));
            __m256i odd = _mm256_or_si256(v[2], _mm256_slli_epi32(v[3], 8));
            if constexpr (filter == 3) {
                even = _mm256_andnot_si256(even, colour);
                odd = _mm256_andnot_si256(odd, colour);
            }
            store(out, even, odd);
        }
    }
    redo();
}
#endif

FileOutcome writeAtomically(const std::string& path, const std::vector<uint8_t>& data, kit::AtomicWrite mode)
{
    auto written = kit::FileManager::defaultManager().writeFileAtomically(path, data, mode);
    if (!written) {
        kit::logf("ImageRenderer: %s was not written: %s", path.c_str(), written.error().c_str());
        return FileOutcome::notWritten(written.error());
    }
    return FileOutcome::wasWritten();
}

}

ImageRenderer::ImageRenderer(ImageRendererSettings settings)
    : settings_(std::move(settings))
{
}

ImageRenderer::~ImageRenderer() = default;

int ImageRenderer::exifOrientation(int orientation)
{
    switch (orientation) {
    case 3: // landscape left
        return 1;
    case 4: // landscape right
        return 3;
    case 2: // upside down
        return 8;
    default: // portrait, face up or down, unknown
        return 6;
    }
}

float ImageRenderer::quickViewAngle(int orientation)
{
    switch (orientation) {
    case 3: // landscape left: the picture as it was seen
        return 0.0f;
    case 4: // landscape right
        return 180.0f;
    case 2: // upside down: a quarter turn counter-clockwise
        return 90.0f;
    default: // portrait, face up or down, unknown: a quarter turn clockwise
        return 270.0f;
    }
}

std::string ImageRenderer::posterImagePath() const
{
    return settings_.mediaBasePath + "/DCIM/.MISC/PosterImage.jpg";
}

void ImageRenderer::reportColorSpaceFailure() const
{
    if (!isOlderPlatform())
        std::fwrite("Error allocating color space\n", 1, 29, stderr);
}

void ImageRenderer::reportContextFailure() const
{
    if (!isOlderPlatform())
        std::fwrite("Bitmap Context not created!", 1, 27, stderr);
}

const std::vector<uint8_t>* ImageRenderer::encode(const kit::Image& image, const kit::ImageProperties* properties)
{
    if (auto encoded = encoder_.encode(image, properties, kit::defaultJpegQuality, jpeg_); !encoded) {
        kit::logf("ImageRenderer: %s", encoded.error().c_str());
        return nullptr;
    }
    return &jpeg_;
}

uint8_t* ImageRenderer::Buffer::take(size_t needed)
{
    if (pixels && pixels.returned() && pixels.length() >= needed)
        return pixels.data();
    // Cache-line aligned, so that rows of a multiple of 16 pixels are filtered with aligned
    // vector stores from their first pixel.
    if (!pixels.allocate(needed, kit::LentPixels::Fill::CacheLineAligned))
        return nullptr;
    return pixels.data();
}

// The kit's drawImage of an opaque BGRX image over a whole context, unturned, is cairo's
// bilinear filter run by pixman, which this reproduces byte for byte: cairo hands pixman
// the scale as a 16.16 fixed-point number and corrects the translation until the centre
// of the drawing maps where it should; pixman steps the sample position by the scale from
// the first pixel centre, takes the top 7 bits of its fraction as the weight of the second
// tap and clamps both taps to the image (pad). Each output value is
// ((a·(128 − wx) + b·wx)·(128 − wy) + (c·(128 − wx) + d·wx)·wy) >> 14, an exact integer, so
// the horizontal pass may go first and its rows be reused for neighbouring output rows.
// The tests compare it with the kit over the zoom range and every output size.
struct ImageRenderer::Scaler {
    struct Axis {
        std::vector<int32_t> first, second, weight;
    };
    int sourceWidth { 0 }, sourceHeight { 0 }, width { 0 }, height { 0 };
    // Two horizontally scaled source rows, 4 values a pixel, and which rows they are: one
    // such cache for each band of output rows scaled side by side.
    struct RowCache {
        std::vector<uint16_t> scaledRows[2];
        int scaledRowIndex[2] { -1, -1 };
    };
    Axis rows;
    HorizontalTaps columns;
    std::vector<RowCache> caches;
    // Both axes are exactly doubled (doubles()): the doubling code scales.
    bool doubling { false };
    enum class Doubling { None, Portable, Avx2 };

    static int32_t toFixed(double v) { return int32_t(std::nearbyint(v * 65536.0)); }

    static void sample(int source, int target, Axis& axis)
    {
        const double scale = double(source) / target;
        const int32_t unit = toFixed(scale);
        int64_t translation = 0;
        if (unit != 65536) {
            const int32_t centre = toFixed(target / 2.0);
            for (int i = 0; i < 5; ++i) {
                int64_t mapped = int64_t(unit) * (centre >> 16) + ((int64_t(unit) * (centre & 0xffff) + 0x8000) >> 16)
                    + translation;
                int32_t correction = toFixed((double(mapped) / 65536.0 / scale - target / 2.0) * scale);
                translation -= correction;
                if (!correction)
                    break;
            }
        }
        int64_t position = ((int64_t(unit) * 0x8000 + 0x8000) >> 16) + translation - 0x8000;
        axis.first.resize(size_t(target));
        axis.second.resize(size_t(target));
        axis.weight.resize(size_t(target));
        for (int i = 0; i < target; ++i, position += unit) {
            int64_t index = position >> 16;
            axis.weight[size_t(i)] = int32_t((position >> 9) & 0x7f);
            axis.first[size_t(i)] = int32_t(std::clamp<int64_t>(index, 0, source - 1));
            axis.second[size_t(i)] = int32_t(std::clamp<int64_t>(index + 1, 0, source - 1));
        }
    }

    // Whether the taps of `axis` are those of exact doubling: output 2i from i − 1 and i
    // with weight 96, output 2i + 1 from i and i + 1 with weight 32, clamped to the source.
    static bool doubles(const Axis& axis, int source)
    {
        if (axis.weight.size() != size_t(source) * 2)
            return false;
        for (int i = 0; i < source; ++i) {
            const size_t even = size_t(2 * i), odd = even + 1;
            if (axis.weight[even] != 96 || axis.first[even] != std::max(i - 1, 0) || axis.second[even] != i
                || axis.weight[odd] != 32 || axis.first[odd] != i || axis.second[odd] != std::min(i + 1, source - 1))
                return false;
        }
        return true;
    }

    void prepare(int newSourceWidth, int newSourceHeight, int newWidth, int newHeight, size_t bands)
    {
        if (caches.size() < bands)
            caches.resize(bands);
        for (RowCache& cache : caches) {
            cache.scaledRowIndex[0] = cache.scaledRowIndex[1] = -1;
            for (auto& row : cache.scaledRows)
                row.resize(size_t(newWidth) * 4);
        }
        if (newSourceWidth == sourceWidth && newSourceHeight == sourceHeight && newWidth == width
            && newHeight == height)
            return;
        sourceWidth = newSourceWidth;
        sourceHeight = newSourceHeight;
        width = newWidth;
        height = newHeight;
        Axis across;
        sample(sourceWidth, width, across);
        sample(sourceHeight, height, rows);
        doubling = doubles(across, sourceWidth) && doubles(rows, sourceHeight);
        columns.offset.resize(size_t(width));
        columns.weights.resize(size_t(width) * 4);
        for (size_t x = 0; x < size_t(width); ++x) {
            int32_t first = across.first[x], second = across.second[x];
            int32_t left = 128 - across.weight[x], right = across.weight[x];
            if (first == second && first + 1 < sourceWidth) {
                left = 128;
                right = 0;
            } else if (first == second) {
                first -= 1;
                left = 0;
                right = 128;
            }
            columns.offset[x] = first * 4;
            for (int c = 0; c < 4; ++c)
                columns.weights[x * 4 + size_t(c)] = left | right << 16;
        }
    }

    // Source row `y` scaled across, in one of the cache's two slots (kept while it is still
    // needed).
    const uint16_t* scaledRow(const kit::Image& source, int y, int otherSlotRow, RowCache& cache) const
    {
        for (int slot = 0; slot < 2; ++slot) {
            if (cache.scaledRowIndex[slot] == y)
                return cache.scaledRows[slot].data();
        }
        int slot = cache.scaledRowIndex[0] == otherSlotRow ? 1 : 0;
        cache.scaledRowIndex[slot] = y;
        horizontalPassBest(source.row(y), columns, width, cache.scaledRows[slot].data(),
            y + 1 < source.height() ? source.row(y + 1) : nullptr);
        return cache.scaledRows[slot].data();
    }

    // Doubling: the across sums of source row `y`, in one of the cache's two slots as
    // scaledRow keeps them.
    const uint16_t* doubledRow(const kit::Image& source, int y, int otherSlotRow, Doubling code, RowCache& cache) const
    {
        for (int slot = 0; slot < 2; ++slot) {
            if (cache.scaledRowIndex[slot] == y)
                return cache.scaledRows[slot].data();
        }
        int slot = cache.scaledRowIndex[0] == otherSlotRow ? 1 : 0;
        cache.scaledRowIndex[slot] = y;
        const uint8_t* nextRow = y + 1 < source.height() ? source.row(y + 1) : nullptr;
#if defined(__x86_64__)
        if (code == Doubling::Avx2) {
            doubleAcrossAvx2(source.row(y), sourceWidth, cache.scaledRows[slot].data(), nextRow);
            return cache.scaledRows[slot].data();
        }
#endif
        (void)code;
        doubleAcross(source.row(y), sourceWidth, cache.scaledRows[slot].data());
        return cache.scaledRows[slot].data();
    }

    // Output row `y` of a doubling, filtered (0 none, 2 sepia, 3 negative).
    void doubleRow(const kit::Image& source, int y, uint8_t* out, int filter, Doubling code, RowCache& cache) const
    {
        // Weight 96 falls on the second tap, which is then the nearer row; 32 on the first.
        const size_t at = size_t(y);
        const bool secondNear = rows.weight[at] == 96;
        const int nearRow = secondNear ? rows.second[at] : rows.first[at];
        const int farRow = secondNear ? rows.first[at] : rows.second[at];
        const uint16_t* nearSums = doubledRow(source, nearRow, farRow, code, cache);
        const uint16_t* farSums = doubledRow(source, farRow, nearRow, code, cache);
#if defined(__x86_64__)
        if (code == Doubling::Avx2) {
            // With AVX-512 the sepia is faster over the row just made than in the AVX2 pass.
            if (filter == 2 && usesAvx512SepiaCode()) {
                doubleDownAvx2<0>(nearSums, farSums, sourceWidth, out);
                filterInPlace(out, size_t(width), filter);
            } else if (filter == 2)
                doubleDownAvx2<2>(nearSums, farSums, sourceWidth, out);
            else if (filter == 3)
                doubleDownAvx2<3>(nearSums, farSums, sourceWidth, out);
            else
                doubleDownAvx2<0>(nearSums, farSums, sourceWidth, out);
            return;
        }
#endif
        doubleDown(nearSums, farSums, size_t(width) * 4, out);
        if (filter)
            filterInPlace(out, size_t(width), filter);
    }

    // The doubling code that scales, if any.
    Doubling doublingCode() const;
    // Output row `y`, filtered (0 none, 2 sepia, 3 negative); `code`: doublingCode().
    void scaleFilteredRow(const kit::Image& source, int y, uint8_t* out, int filter, Doubling code, RowCache&) const;

    void scaleRow(const kit::Image& source, int y, uint8_t* out, RowCache& cache) const
    {
        int top = rows.first[size_t(y)], bottom = rows.second[size_t(y)];
        const uint16_t* upper = scaledRow(source, top, bottom, cache);
        const uint16_t* lower = scaledRow(source, bottom, top, cache);
        verticalPassBest(upper, lower, rows.weight[size_t(y)], out, size_t(width) * 4);
    }
};

void ImageRenderer::filterInPlace(uint8_t* pixels, size_t n, int colorMode)
{
    if (colorMode == 2)
        sephiaTransformInto(pixels, pixels, n);
    else
        inverseTransformInto(pixels, pixels, n);
}

kit::ImageRef ImageRenderer::accentIntoBuffer(const kit::Image& image, int colorMode)
{
    uint8_t* out = result_.take(image.byteLength());
    if (!out)
        return nullptr;
    const size_t n = image.byteLength() / 4;
    singleColorFilterInto(image.data(), out, n, size_t(image.bytesPerRow()) / 4, colorMode - 4);
    // The filter writes whole pixels; a trailing partial pixel (odd row lengths) is 0.
    std::memset(out + n * 4, 0, image.byteLength() - n * 4);
    return kit::Image::create(
        image.width(), image.height(), image.bytesPerRow(), kit::PixelFormat::BGRX, result_.pixels.lend());
}

ImageRenderer::Scaler::Doubling ImageRenderer::Scaler::doublingCode() const
{
    if (!doubling)
        return Doubling::None;
#if defined(__x86_64__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && !usesPortableFilterCode() && sourceWidth % 8 == 0)
        return Doubling::Avx2;
#endif
    return Doubling::Portable;
}

void ImageRenderer::Scaler::scaleFilteredRow(
    const kit::Image& source, int y, uint8_t* out, int filter, Doubling code, RowCache& cache) const
{
    if (code != Doubling::None) {
        doubleRow(source, y, out, filter, code, cache);
        return;
    }
    scaleRow(source, y, out, cache);
    if (filter)
        filterInPlace(out, size_t(width), filter);
}

kit::ImageRef ImageRenderer::scaleColour(const kit::Image& crop, int width, int height, int colorMode, Buffer& buffer)
{
    const size_t rowBytes = size_t(width) * 4;
    uint8_t* out = buffer.take(rowBytes * height);
    if (!out)
        return nullptr;
    if (!scaler_)
        scaler_ = std::make_unique<Scaler>();
    // Bands of output rows side by side on the worker pool; every row is computed alone, so
    // the split does not change a byte. A band starts with an empty row cache of its thread.
    const size_t workers = workersForPixels(size_t(width) * size_t(height));
    const size_t bands = workers == 1 ? 1 : std::min<size_t>(size_t(height), workers * 4);
    scaler_->prepare(
        crop.width(), crop.height(), width, height, workers == 1 ? 1 : kit::WorkerPool::shared().concurrency());
    const Scaler& scaler = *scaler_;
    const int filter = colorMode == 2 || colorMode == 3 ? colorMode : 0;
    const Scaler::Doubling doubled = scaler.doublingCode();
    kit::parallelFor(bands, [&](size_t band, size_t slot) {
        Scaler::RowCache& cache = scaler_->caches[slot];
        cache.scaledRowIndex[0] = cache.scaledRowIndex[1] = -1;
        const int first = int(size_t(height) * band / bands), last = int(size_t(height) * (band + 1) / bands);
        for (int y = first; y < last; ++y)
            scaler.scaleFilteredRow(crop, y, out + rowBytes * size_t(y), filter, doubled, cache);
    });
    return kit::Image::create(width, height, int(rowBytes), kit::PixelFormat::BGRX, buffer.pixels.lend());
}

bool ImageRenderer::encodesInStrips(const kit::Image& crop, int width, int height, int colorMode) const
{
    const bool opaqueColour = colorMode != 1 && crop.format() == kit::PixelFormat::BGRX && !crop.hasAlpha();
    const bool scaled = crop.width() != width || crop.height() != height;
    // The accent reads rows around each pixel, so it keeps the whole picture; a picture
    // scaled on several threads is faster made whole and then encoded.
    return opaqueColour && scaled && crop.width() >= 2 && (colorMode == 0 || colorMode == 2 || colorMode == 3)
        && workersForPixels(size_t(width) * size_t(height)) == 1;
}

const std::vector<uint8_t>* ImageRenderer::encodeScaledInStrips(
    const kit::Image& crop, int width, int height, int colorMode, const kit::ImageProperties& properties)
{
    if (!scaler_)
        scaler_ = std::make_unique<Scaler>();
    scaler_->prepare(crop.width(), crop.height(), width, height, 1);
    const Scaler& scaler = *scaler_;
    Scaler::RowCache& cache = scaler_->caches[0];
    cache.scaledRowIndex[0] = cache.scaledRowIndex[1] = -1;
    const int filter = colorMode == 2 || colorMode == 3 ? colorMode : 0;
    const Scaler::Doubling doubled = scaler.doublingCode();
    auto fill = [&](int first, int count, uint8_t* pixels, size_t bytesPerRow) {
        for (int k = 0; k < count; ++k)
            scaler.scaleFilteredRow(crop, first + k, pixels + bytesPerRow * size_t(k), filter, doubled, cache);
    };
    if (auto encoded = encoder_.encodeRows(width, height, &properties, kit::defaultJpegQuality, fill, jpeg_);
        !encoded) {
        kit::logf("ImageRenderer: %s", encoded.error().c_str());
        return nullptr;
    }
    return &jpeg_;
}

kit::BitmapContext* ImageRenderer::fullSizeContext(int width, int height, bool gray)
{
    kit::PixelFormat format = gray ? kit::PixelFormat::Gray8 : kit::PixelFormat::BGRX;
    if (!context_ || context_->width() != width || context_->height() != height || context_->format() != format) {
        context_.reset();
        context_ = kit::BitmapContext::create(width, height, width * kit::bytesPerPixel(format), format);
    }
    return context_.get();
}

// The picture for the image file from the crop: scaled to width × height (unless it has
// that size already) and filtered; null when a buffer cannot be had, with `reported` set
// when the failure has been reported already.
kit::ImageRef ImageRenderer::render(const kit::ImageRef& crop, int width, int height, int colorMode, bool& reported)
{
    kit::ImageRef image;
    const bool gray = colorMode == 1;
    const bool opaqueColour = !gray && crop->format() == kit::PixelFormat::BGRX && !crop->hasAlpha();
    // A crop of exactly the output size is drawn unscaled, which is a copy: use its pixels
    // as they are (the encoder and the filters read any row length; the accent, which works
    // on the flat run, needs packed rows).
    const bool unscaled = opaqueColour && crop->width() == width && crop->height() == height;
    if (unscaled && colorMode == 0) {
        image = crop;
    } else if (unscaled && (colorMode == 2 || colorMode == 3)) {
        uint8_t* out = result_.take(size_t(width) * height * 4);
        if (!out)
            return nullptr;
        // Packed rows are one run; others go row by row.
        const bool packed = crop->bytesPerRow() == width * 4;
        for (int y = 0; y < (packed ? 1 : height); ++y) {
            uint8_t* row = out + size_t(y) * width * 4;
            const size_t count = packed ? size_t(width) * height : size_t(width);
            if (colorMode == 2)
                sephiaTransformInto(crop->row(y), row, count);
            else
                inverseTransformInto(crop->row(y), row, count);
        }
        image = kit::Image::create(width, height, width * 4, kit::PixelFormat::BGRX, result_.pixels.lend());
    } else if (unscaled && isFilterMode(colorMode) && crop->bytesPerRow() == width * 4) {
        image = accentIntoBuffer(*crop, colorMode);
    } else if (opaqueColour && !unscaled && crop->width() >= 2) {
        // The accent reads the whole scaled picture, so it is scaled into a buffer of its own.
        bool accent = colorMode >= 4 && colorMode <= 6;
        image = scaleColour(*crop, width, height, colorMode, accent ? scaled_ : result_);
        if (image && accent)
            image = accentIntoBuffer(*image, colorMode);
    } else {
        kit::BitmapContext* context = fullSizeContext(width, height, gray);
        if (!context) {
            reportContextFailure();
            reported = true;
            return nullptr;
        }
        // The draw covers the whole context; only a source with alpha lets old pixels through.
        if (crop->hasAlpha())
            context->clearRect(kit::Rect(0, 0, width, height));
        context->drawImage(*crop, kit::Rect(0, 0, width, height));
        if (colorMode == 2 || colorMode == 3)
            filterInPlace(context->data(), size_t(width) * height, colorMode);
        image = context->makeImage();
        if (image && colorMode >= 4 && colorMode <= 6)
            image = accentIntoBuffer(*image, colorMode);
    }
    return image;
}

kit::ImageRef ImageRenderer::renderForTesting(const kit::Image& picture, int sizeFactor, float zoom, int colorMode)
{
    const int cropW = cropExtent(1600, zoom), cropH = cropExtent(1200, zoom);
    kit::ImageRef crop = picture.crop(kit::Rect((1600 - cropW) / 2, (1200 - cropH) / 2, cropW, cropH));
    if (!crop)
        return nullptr;
    const int width = sizeFactor == 1 ? 1600 : sizeFactor == 2 ? 1280 : 960;
    const int height = sizeFactor == 1 ? 1200 : sizeFactor == 2 ? 960 : 720;
    bool reported = false;
    kit::ImageRef image = render(crop, width, height, colorMode, reported);
    // A copy: the renderer's buffers are lent to the next rendering.
    return image
        ? kit::Image::copy(image->width(), image->height(), image->bytesPerRow(), image->format(), image->data())
        : nullptr;
}

FileOutcome ImageRenderer::makeImage(const kit::Image& picture, const std::string& path, int sizeFactor, float zoom,
    int colorMode, int orientation, const ShotInfo& shot)
{
    const int cropW = cropExtent(1600, zoom), cropH = cropExtent(1200, zoom);
    kit::ImageRef crop = picture.crop(kit::Rect((1600 - cropW) / 2, (1200 - cropH) / 2, cropW, cropH));
    if (!crop) {
        kit::log("ImageRenderer: the picture holds nothing to crop");
        return {};
    }

    const int width = sizeFactor == 1 ? 1600 : sizeFactor == 2 ? 1280 : 960;
    const int height = sizeFactor == 1 ? 1200 : sizeFactor == 2 ? 960 : 720;
    const bool gray = colorMode == 1;
    if (gray && settings_.faults.failColorSpace) {
        reportColorSpaceFailure();
        return {};
    }
    if (settings_.faults.failContext) {
        reportContextFailure();
        return {};
    }

    kit::ImageProperties properties { width, height, exifOrientation(orientation), std::nullopt };
    if (shot.requested)
        properties.capture = kit::CaptureProperties::at(*shot.requested);
    properties.capture.make = exifText(shot.make);
    properties.capture.model = exifText(shot.model);
    properties.capture.software = exifText(shot.software);
    if (settings_.gpsProvider) {
        if (std::optional<kit::GpsProperties> fix = settings_.gpsProvider()) {
            // The position's float values, without sign: the hemisphere is in the references.
            fix->latitude = std::fabs(float(fix->latitude));
            fix->longitude = std::fabs(float(fix->longitude));
            properties.gps = std::move(fix);
        }
    }
    const std::vector<uint8_t>* jpeg = nullptr;
    if (encodesInStrips(*crop, width, height, colorMode)) {
        // On one thread, each strip of rows is scaled and filtered just before it is
        // compressed, while it is in cache, into no full-size buffer.
        jpeg = encodeScaledInStrips(*crop, width, height, colorMode, properties);
    } else {
        bool reported = false;
        kit::ImageRef image = render(crop, width, height, colorMode, reported);
        if (reported)
            return {};
        crop.reset();
        if (!image) {
            kit::log("ImageRenderer: out of memory for the image");
            return {};
        }
        jpeg = encode(*image, &properties);
    }
    if (!jpeg)
        return {};
    return writeAtomically(path, *jpeg, kit::AtomicWrite::NoReplace);
}

FileOutcome ImageRenderer::makeThumbnail(
    const kit::Image& preview, const std::string& path, float zoom, int colorMode, int orientation)
{
    posterJpeg_.clear();
    const int side = cropExtent(320, zoom);
    const int offset = (320 - side) / 2;
    kit::ImageRef square = preview.crop(kit::Rect(70, 0, 320, 320));
    kit::ImageRef crop = square ? square->crop(kit::Rect(offset, offset, side, side)) : nullptr;
    square.reset();
    if (!crop) {
        kit::log("ImageRenderer: the preview holds nothing to crop");
        return {};
    }

    const bool gray = colorMode == 1;
    if (gray && settings_.faults.failColorSpace) {
        reportColorSpaceFailure();
        return {};
    }
    std::unique_ptr<kit::BitmapContext> context;
    if (!settings_.faults.failContext) {
        context = gray
            ? kit::BitmapContext::create(thumbnailSide, thumbnailSide, thumbnailSide, kit::PixelFormat::Gray8)
            : kit::BitmapContext::create(thumbnailSide, thumbnailSide, thumbnailSide * 4, kit::PixelFormat::BGRX);
    }
    if (!context) {
        reportContextFailure();
        return {};
    }

    switch (orientation) {
    case 3:
        break;
    case 4:
        context->translate(75, 75);
        context->rotate(pi);
        break;
    case 2:
        context->translate(75, 0);
        context->rotate(halfPi);
        break;
    default:
        context->translate(0, 75);
        context->rotate(-halfPi);
        break;
    }
    context->drawImage(*crop, kit::Rect(0, 0, thumbnailSide, thumbnailSide));
    if (colorMode == 2 || colorMode == 3)
        filterInPlace(context->data(), size_t(thumbnailSide) * thumbnailSide, colorMode);
    kit::ImageRef image = context->makeImage();
    if (image && colorMode >= 4 && colorMode <= 6)
        image = singleColorFilter(*image, colorMode - 4);
    if (!image) {
        kit::log("ImageRenderer: out of memory for the thumbnail");
        return {};
    }
    const std::vector<uint8_t>* jpeg = encode(*image, nullptr);
    if (!jpeg)
        return {};
    if (!isOlderPlatform())
        posterJpeg_ = *jpeg;
    return writeAtomically(path, *jpeg, kit::AtomicWrite::NoReplace);
}

void ImageRenderer::updatePosterImage()
{
    // The photo library's poster follows the latest shot, so it is replaced every time.
    if (posterJpeg_.empty())
        return;
    (void)writeAtomically(posterImagePath(), posterJpeg_, kit::AtomicWrite::Replace);
    posterJpeg_.clear();
}

kit::ImageRef ImageRenderer::transformImage(const kit::Image& preview, float angle, float zoomValue, int colorStatus)
{
    const int cropW = cropExtent(400, zoomValue), cropH = cropExtent(300, zoomValue);
    kit::ImageRef crop = preview.crop(kit::Rect((400 - cropW) / 2, (300 - cropH) / 2, cropW, cropH));
    if (!crop) {
        kit::log("ImageRenderer: the preview holds nothing to crop");
        return nullptr;
    }
    const bool gray = colorStatus == 1;
    std::unique_ptr<kit::BitmapContext> context;
    if (!settings_.faults.failContext && !(gray && settings_.faults.failColorSpace)) {
        context = gray ? kit::BitmapContext::create(quickViewWidth, quickViewHeight, 400, kit::PixelFormat::Gray8)
                       : kit::BitmapContext::create(quickViewWidth, quickViewHeight, 1600, kit::PixelFormat::BGRX);
    }
    if (!context) {
        kit::log("ImageRenderer: no context for the quick view");
        return nullptr;
    }
    // A quarter turn fills the portrait picture; a landscape one (none or a half turn) is
    // fitted across it, 300 × 225 between bars.
    const int turn = ((int(std::lround(angle)) % 360) + 360) % 360;
    switch (turn) {
    case 0:
        context->drawImage(*crop, kit::Rect(0, 88, 300, 225));
        break;
    case 180:
        context->translate(300, 400);
        context->rotate(pi);
        context->drawImage(*crop, kit::Rect(0, 87, 300, 225));
        break;
    case 90:
        context->translate(300, 0);
        context->rotate(float(double(angle) * radiansPerDegree));
        context->drawImage(*crop, kit::Rect(0, 0, 400, 300));
        break;
    default:
        context->translate(0, 400);
        context->rotate(float(double(angle) * radiansPerDegree));
        context->drawImage(*crop, kit::Rect(0, 0, 400, 300));
        break;
    }
    // The row padding is part of the filtered run, as the filters define it.
    if (colorStatus == 2 || colorStatus == 3)
        filterInPlace(context->data(), size_t(1600 / 4) * quickViewHeight, colorStatus);
    kit::ImageRef image = context->makeImage();
    if (image && colorStatus >= 4 && colorStatus <= 6)
        image = singleColorFilter(*image, colorStatus - 4);
    return image;
}

}
