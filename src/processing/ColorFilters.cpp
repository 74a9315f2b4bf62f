#include "processing/ColorFilters.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

// The formulas are defined on separately rounded double products and sums; a fused
// multiply-add would change results at the rounding boundaries.
#pragma GCC optimize("fp-contract=off")
// The vector helpers below are internal to this file, so their calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

// Whole-run loops get an AVX2 and an AVX-512 version (x86-64-v3, -v4) on x86-64, picked at load time; the
// scalar parts stay on the baseline instruction set. Sanitizer builds keep one version.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define LUMIVANE_FILTER_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define LUMIVANE_FILTER_CLONES
#endif

namespace lumivane {

namespace {

// Sixteen pixels at a time, one 32-bit lane each (GCC vector extensions: the compiler maps
// them onto whatever vector unit the target has).
constexpr size_t lanes = 16;
typedef uint32_t U32v __attribute__((vector_size(lanes * 4)));
typedef int32_t I32v __attribute__((vector_size(lanes * 4)));
typedef float F32v __attribute__((vector_size(lanes * 4)));

inline U32v load(const uint8_t* p)
{
    U32v v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(uint8_t* p, U32v v) { std::memcpy(p, &v, sizeof v); }

inline bool anyLane(I32v mask)
{
    uint64_t parts[lanes / 2];
    std::memcpy(parts, &mask, sizeof mask);
    uint64_t any = 0;
    for (uint64_t part : parts)
        any |= part;
    return any != 0;
}

inline uint32_t loadPixel(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storePixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline int limit255(int v) { return v > 255 ? 255 : v; }

// One pixel of sepia, exactly as defined: double products and sums in the given order,
// truncated, limited to 255.
uint32_t sepiaPixel(uint32_t p)
{
    double b = p & 0xff, g = (p >> 8) & 0xff, r = (p >> 16) & 0xff;
    int outR = limit255(int((0.393 * r + 0.769 * g) + 0.189 * b));
    int outG = limit255(int((0.349 * r + 0.686 * g) + 0.168 * b));
    int outB = limit255(int((0.272 * r + 0.534 * g) + 0.131 * b));
    return uint32_t(outB) | uint32_t(outG) << 8 | uint32_t(outR) << 16;
}

// One inner pixel of the colour accent, exactly as defined.
uint32_t accentPixel(const uint8_t* in, size_t k, size_t s, int color)
{
    const size_t neighbours[8] = { k - s - 1, k - s, k - s + 1, k - 4, k + 4, k + s - 1, k + s, k + s + 1 };
    const uint8_t* self = in + 4 * k;
    int sumB = 2 * self[0], sumG = 2 * self[1], sumR = 2 * self[2];
    for (size_t i : neighbours) {
        sumB += in[4 * i];
        sumG += in[4 * i + 1];
        sumR += in[4 * i + 2];
    }
    bool keep;
    if (color == 2) {
        keep = 2 * sumB > sumR + sumG + 7;
    } else if (color == 1) {
        keep = double(2 * sumG) > double(sumR) * 1.3 + double(sumB) * 1.3;
    } else {
        keep = sumR > 900 && double(sumR) > double(sumB) * 1.5 && double(sumR) > double(sumG) * 1.4;
        if (!keep)
            keep = double(sumG + sumB) * 1.3 < double(sumR);
    }
    if (keep)
        return loadPixel(self) & 0x00ffffffu;
    uint32_t y = uint32_t(66 * self[2] + 129 * self[1] + 25 * self[0] + 128) >> 8;
    return y * 0x010101u;
}

// Sepia in integers: with N = 393r + 769g + 189b (and likewise for green and blue), the
// double formula lies within 1e-12 of N / 1000, so its truncation is floor(N / 1000)
// unless N is a non-zero multiple of 1000, where the rounding of the double terms decides;
// blocks holding such a lane are done in doubles. floor(N / 1000) is exact as
// float(N) × 0.001f truncated: 0.001f is a little above 1/1000 and N stays below 2^19.
inline void sepiaBlock(const uint8_t* in, uint8_t* out)
{
    U32v p = load(in);
    I32v b = I32v(p & 0xff), g = I32v((p >> 8) & 0xff), r = I32v((p >> 16) & 0xff);
    I32v nR = 393 * r + 769 * g + 189 * b;
    I32v nG = 349 * r + 686 * g + 168 * b;
    I32v nB = 272 * r + 534 * g + 131 * b;
    I32v qR = __builtin_convertvector(__builtin_convertvector(nR, F32v) * 0.001f, I32v);
    I32v qG = __builtin_convertvector(__builtin_convertvector(nG, F32v) * 0.001f, I32v);
    I32v qB = __builtin_convertvector(__builtin_convertvector(nB, F32v) * 0.001f, I32v);
    I32v exact = ((qR * 1000 == nR) & (nR != 0)) | ((qG * 1000 == nG) & (nG != 0)) | ((qB * 1000 == nB) & (nB != 0));
    if (anyLane(exact)) {
        for (size_t i = 0; i < lanes; ++i)
            storePixel(out + 4 * i, sepiaPixel(loadPixel(in + 4 * i)));
        return;
    }
    qR = qR > 255 ? I32v {} + 255 : qR;
    qG = qG > 255 ? I32v {} + 255 : qG;
    store(out, U32v(qB | qG << 8 | qR << 16));
}

// The accent over `lanes` inner pixels from k. The products with 1.3, 1.4 and 1.5 are
// compared in integers (×10, ×5, ×2); only where the exact values are equal do the
// rounded doubles decide, and such blocks are done in doubles.
inline void accentBlock(const uint8_t* in, uint8_t* out, size_t k, size_t s, int color)
{
    const uint8_t* at = in + 4 * k;
    const U32v self = load(at);
    const uint32_t pairs = 0x00ff00ffu;
    // Blue and red, green and the fourth byte, in the two halves of each lane: sums of ten
    // bytes stay below 2^16, so the halves never mix.
    U32v sumBR = (self & pairs) << 1, sumGX = ((self >> 8) & pairs) << 1;
    const ptrdiff_t sd = ptrdiff_t(s);
    for (ptrdiff_t offset : { -sd - 1, -sd, -sd + 1, ptrdiff_t(-4), ptrdiff_t(4), sd - 1, sd, sd + 1 }) {
        U32v v = load(at + 4 * offset);
        sumBR += v & pairs;
        sumGX += (v >> 8) & pairs;
    }
    I32v sB = I32v(sumBR & 0xffff), sR = I32v(sumBR >> 16), sG = I32v(sumGX & 0xffff);

    I32v keep, undecided;
    if (color == 2) {
        keep = 2 * sB > sR + sG + 7;
        undecided = I32v {};
    } else if (color == 1) {
        // 2G > 1.3 (R + B)  <=>  20G > 13 (R + B)
        I32v lhs = 20 * sG, rhs = 13 * (sR + sB);
        keep = lhs > rhs;
        undecided = (lhs == rhs) & (rhs != 0);
    } else {
        // R > 1.5 B <=> 2R > 3B (1.5 is exact); R > 1.4 G <=> 5R > 7G; 1.3 (G + B) < R <=> 13 (G + B) < 10R.
        I32v bright = (sR > 900) & (2 * sR > 3 * sB);
        I32v r5 = 5 * sR, g7 = 7 * sG;
        I32v general = 13 * (sG + sB), r10 = 10 * sR;
        keep = (bright & (r5 > g7)) | (general < r10);
        undecided = (bright & (r5 == g7)) | ((general == r10) & (r10 != 0));
    }
    if (anyLane(undecided)) {
        for (size_t i = 0; i < lanes; ++i)
            storePixel(out + 4 * (k + i), accentPixel(in, k + i, s, color));
        return;
    }
    I32v b = I32v(self & 0xff), g = I32v((self >> 8) & 0xff), r = I32v((self >> 16) & 0xff);
    U32v gray = U32v((66 * r + 129 * g + 25 * b + 128) >> 8) * 0x010101u;
    store(out + 4 * k, keep ? (self & 0x00ffffffu) : gray);
}

LUMIVANE_FILTER_CLONES void sepiaRun(const uint8_t* in, uint8_t* out, size_t n)
{
    size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        sepiaBlock(in + 4 * k, out + 4 * k);
    for (; k < n; ++k)
        storePixel(out + 4 * k, sepiaPixel(loadPixel(in + 4 * k)));
}

LUMIVANE_FILTER_CLONES void inverseRun(const uint8_t* in, uint8_t* out, size_t n)
{
    size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        store(out + 4 * k, ~load(in + 4 * k) & 0x00ffffffu);
    for (; k < n; ++k)
        storePixel(out + 4 * k, ~loadPixel(in + 4 * k) & 0x00ffffffu);
}

LUMIVANE_FILTER_CLONES void accentRun(const uint8_t* in, uint8_t* out, size_t begin, size_t end, size_t s, int color)
{
    size_t k = begin;
    for (; k + lanes <= end; k += lanes)
        accentBlock(in, out, k, s, color);
    for (; k < end; ++k)
        storePixel(out + 4 * k, accentPixel(in, k, s, color));
}

void copyClearingByte3(const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    for (size_t k = begin; k < end; ++k)
        storePixel(out + 4 * k, loadPixel(in + 4 * k) & 0x00ffffffu);
}

template<typename Filter>
kit::ImageRef filtered(const kit::Image& image, Filter&& filter)
{
    if (image.format() != kit::PixelFormat::BGRX || !image.data())
        return nullptr;
    size_t length = image.byteLength();
    // Zero-filled, so bytes past the last whole pixel are 0 as well.
    auto* block = static_cast<uint8_t*>(std::calloc(length ? length : 1, 1));
    if (!block)
        return nullptr;
    std::shared_ptr<uint8_t[]> buffer(block, [](uint8_t* p) { std::free(p); });
    filter(image.data(), block, length / 4);
    return kit::Image::create(image.width(), image.height(), image.bytesPerRow(), kit::PixelFormat::BGRX, std::move(buffer));
}

}

void sephiaTransformInto(const uint8_t* in, uint8_t* out, size_t n) { sepiaRun(in, out, n); }

void inverseTransformInto(const uint8_t* in, uint8_t* out, size_t n) { inverseRun(in, out, n); }

void singleColorFilterInto(const uint8_t* in, uint8_t* out, size_t n, size_t s, int color)
{
    assert((out + 4 * n <= in || in + 4 * n <= out || n == 0) && "the accent cannot filter in place");
    // Inner pixels have all eight neighbours inside the run, side neighbours included.
    size_t margin = s + 1 > 4 ? s + 1 : 4;
    size_t begin = margin;
    size_t end = n > margin ? n - margin : 0;
    if (end <= begin) {
        copyClearingByte3(in, out, 0, n);
        return;
    }
    copyClearingByte3(in, out, 0, begin);
    accentRun(in, out, begin, end, s, color);
    copyClearingByte3(in, out, end, n);
}

kit::ImageRef sephiaTransform(const kit::Image& image)
{
    return filtered(image, [](const uint8_t* in, uint8_t* out, size_t n) { sephiaTransformInto(in, out, n); });
}

kit::ImageRef inverseTransform(const kit::Image& image)
{
    return filtered(image, [](const uint8_t* in, uint8_t* out, size_t n) { inverseTransformInto(in, out, n); });
}

kit::ImageRef singleColorFilter(const kit::Image& image, int color)
{
    size_t s = size_t(image.height());
    return filtered(image, [s, color](const uint8_t* in, uint8_t* out, size_t n) { singleColorFilterInto(in, out, n, s, color); });
}

}
