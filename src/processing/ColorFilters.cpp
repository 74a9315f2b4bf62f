#include "processing/ColorFilters.h"

#include "kit/foundation/WorkerPool.h"
#include "processing/SepiaAvx2.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The formulas are defined on separately rounded double products and sums; a fused
// multiply-add would change results at the rounding boundaries. (Clang builds are given
// -ffp-contract=off.)
#if !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif
// The vector helpers below are internal to this file, so their calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

// Whole-run loops get an AVX2 and an AVX-512 version (x86-64-v3, -v4) on x86-64, picked at load time; the
// scalar parts stay on the baseline instruction set. Sanitizer builds keep one version (the
// versions' resolvers run before a sanitizer's runtime is ready).
#if defined(__x86_64__) && !defined(LUMIVANE_SINGLE_VERSION)
#define LUMIVANE_FILTER_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define LUMIVANE_FILTER_CLONES
#endif

namespace lumivane {

namespace {

// Test switches (setFilterCodeForTesting).
std::atomic<bool> portableOnly { false };
std::atomic<bool> noAvx512 { false };
std::atomic<size_t> splitForTesting { 0 }; // 0: split for the pool

// The block functions are forced inline so that each version of the run loops compiles
// them for its own instruction set.

// Sixteen pixels at a time, one 32-bit lane each (GCC vector extensions: the compiler maps
// them onto whatever vector unit the target has).
constexpr size_t lanes = 16;
typedef uint32_t U32v __attribute__((vector_size(lanes * 4)));
typedef int32_t I32v __attribute__((vector_size(lanes * 4)));
typedef float F32v __attribute__((vector_size(lanes * 4)));

[[gnu::always_inline]] inline U32v load(const uint8_t* p)
{
    U32v v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(uint8_t* p, U32v v)
{
    std::memcpy(p, &v, sizeof v);
}

// Lane masks (all ones or zero) by arithmetic: vector comparisons of this width compile
// into lane-by-lane code on some targets. Operands stay far from overflow (below 2^20).
[[gnu::always_inline]] inline I32v greaterMask(I32v a, I32v b)
{
    return (b - a) >> 31;
}
[[gnu::always_inline]] inline I32v equalMask(I32v a, I32v b)
{
    return ~(((a - b) | (b - a)) >> 31);
}
[[gnu::always_inline]] inline I32v nonZeroMask(I32v a)
{
    return (-a) >> 31;
} // a >= 0
[[gnu::always_inline]] inline U32v select(I32v mask, U32v a, U32v b)
{
    return (U32v(mask) & a) | (~U32v(mask) & b);
}

[[gnu::always_inline]] inline bool anyLane(I32v mask)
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

inline void storePixel(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline int limit255(int v)
{
    return v > 255 ? 255 : v;
}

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
[[gnu::always_inline]] inline void sepiaBlock(const uint8_t* in, uint8_t* out)
{
    U32v p = load(in);
    I32v b = I32v(p & 0xff), g = I32v((p >> 8) & 0xff), r = I32v((p >> 16) & 0xff);
    I32v nR = 393 * r + 769 * g + 189 * b;
    I32v nG = 349 * r + 686 * g + 168 * b;
    I32v nB = 272 * r + 534 * g + 131 * b;
    I32v qR = __builtin_convertvector(__builtin_convertvector(nR, F32v) * 0.001f, I32v);
    I32v qG = __builtin_convertvector(__builtin_convertvector(nG, F32v) * 0.001f, I32v);
    I32v qB = __builtin_convertvector(__builtin_convertvector(nB, F32v) * 0.001f, I32v);
    I32v exact = (equalMask(qR * 1000, nR) & nonZeroMask(nR)) | (equalMask(qG * 1000, nG) & nonZeroMask(nG))
        | (equalMask(qB * 1000, nB) & nonZeroMask(nB));
    if (anyLane(exact)) {
        for (size_t i = 0; i < lanes; ++i)
            storePixel(out + 4 * i, sepiaPixel(loadPixel(in + 4 * i)));
        return;
    }
    qR = qR > 255 ? I32v {} + 255 : qR;
    qG = qG > 255 ? I32v {} + 255 : qG;
    store(out, U32v(qB | qG << 8 | qR << 16));
}

// Where the integer sides of the green test (20G = 13 (R + B)) or of the red one's last
// test (13 (G + B) = 10R) are equal, the doubles never keep the pixel: 1.3 is rounded up
// as a double, so each rounded product with it is at least the exact product, and so is
// their rounded sum, which then never falls below 2G (or R). Only 1.4, rounded down, leaves
// the rounding to decide. (The tests check every sum these can be made of.)

// The accent over `lanes` inner pixels from k. The products with 1.3, 1.4 and 1.5 are
// compared in integers (×10, ×5, ×2); only where the exact values are equal do the
// rounded doubles decide, and such blocks are done in doubles.
[[gnu::always_inline]] inline void accentBlock(const uint8_t* in, uint8_t* out, size_t k, size_t s, int color)
{
    const uint8_t* at = in + 4 * k;
    const U32v self = load(at);
    const uint32_t pairs = 0x00ff00ffu;
    // Blue and red, green and the fourth byte, in the two halves of each lane: sums of ten
    // bytes stay below 2^16, so the halves never mix.
    U32v sumBR = (self & pairs) << 1, sumGX = ((self >> 8) & pairs) << 1;
    const uint8_t* above = at - 4 * s;
    const uint8_t* below = at + 4 * s;
    U32v n0 = load(above - 4), n1 = load(above), n2 = load(above + 4), n3 = load(at - 16);
    U32v n4 = load(at + 16), n5 = load(below - 4), n6 = load(below), n7 = load(below + 4);
    sumBR += ((n0 & pairs) + (n1 & pairs)) + ((n2 & pairs) + (n3 & pairs)) + ((n4 & pairs) + (n5 & pairs))
        + ((n6 & pairs) + (n7 & pairs));
    sumGX += (((n0 >> 8) & pairs) + ((n1 >> 8) & pairs)) + (((n2 >> 8) & pairs) + ((n3 >> 8) & pairs))
        + (((n4 >> 8) & pairs) + ((n5 >> 8) & pairs)) + (((n6 >> 8) & pairs) + ((n7 >> 8) & pairs));
    I32v sB = I32v(sumBR & 0xffff), sR = I32v(sumBR >> 16), sG = I32v(sumGX & 0xffff);

    I32v keep, undecided;
    if (color == 2) {
        keep = greaterMask(2 * sB, sR + sG + 7);
        undecided = I32v {};
    } else if (color == 1) {
        // 2G > 1.3 (R + B)  <=>  20G > 13 (R + B)
        I32v lhs = 20 * sG, rhs = 13 * (sR + sB);
        keep = greaterMask(lhs, rhs);
        undecided = I32v {}; // equal sides never keep (above)
    } else {
        // R > 1.5 B <=> 2R > 3B (1.5 is exact); R > 1.4 G <=> 5R > 7G; 1.3 (G + B) < R <=> 13 (G + B) < 10R.
        I32v bright = greaterMask(sR, I32v {} + 900) & greaterMask(2 * sR, 3 * sB);
        I32v r5 = 5 * sR, g7 = 7 * sG;
        I32v general = 13 * (sG + sB), r10 = 10 * sR;
        keep = (bright & greaterMask(r5, g7)) | greaterMask(r10, general);
        undecided = bright & equalMask(r5, g7); // where 13 (G + B) = 10R the test fails (above)
    }
    if (anyLane(undecided)) {
        for (size_t i = 0; i < lanes; ++i)
            storePixel(out + 4 * (k + i), accentPixel(in, k + i, s, color));
        return;
    }
    I32v b = I32v(self & 0xff), g = I32v((self >> 8) & 0xff), r = I32v((self >> 16) & 0xff);
    U32v gray = U32v((66 * r + 129 * g + 25 * b + 128) >> 8) * 0x010101u;
    store(out + 4 * k, select(keep, self & 0x00ffffffu, gray));
}

// Sepia and negative: the cache line 2 KB ahead of pixel k, of the input for reading and of
// the output for writing: measured a fifth faster on one thread into another buffer, and a
// little faster in place, than leaving it to the processor's prefetcher.
[[gnu::always_inline]] inline void prefetchAhead(const uint8_t* in, uint8_t* out, size_t k, size_t n)
{
    constexpr size_t ahead = 512; // pixels
    if (k + ahead < n) {
        __builtin_prefetch(in + 4 * (k + ahead), 0, 3);
        __builtin_prefetch(out + 4 * (k + ahead), 1, 3);
    }
}

// Pixels to do one by one until `out` + 4k lies on a 64-byte boundary, so that the vector
// stores do not straddle cache lines.
size_t alignmentLead(const uint8_t* out, size_t n)
{
    size_t misalignment = reinterpret_cast<uintptr_t>(out) % 64;
    size_t lead = misalignment % 4 ? 0 : (64 - misalignment) % 64 / 4;
    return lead < n ? lead : n;
}

#if defined(__x86_64__)
// Sepia with AVX2, sixteen pixels a step in two blocks of eight (detail::sepiaEightQuickAvx2).
// The input of every step is kept aside, and the count moves on where the step must be
// redone in doubles: redoing them in batches costs no mispredicted branch per such step
// (they are rare and scattered), and works in place too.
__attribute__((target("avx2"))) void sepiaRunAvx2(const uint8_t* in, uint8_t* out, size_t n)
{
    size_t k = 0;
    for (size_t lead = alignmentLead(out, n); k < lead; ++k)
        storePixel(out + 4 * k, sepiaPixel(loadPixel(in + 4 * k)));
    const __m256i pairs = _mm256_set1_epi32(0x00ff00ff);
    struct Step {
        __m256i first, second;
        size_t k;
    };
    constexpr size_t capacity = 32;
    Step aside[capacity];
    size_t count = 0;
    auto redo = [&]() __attribute__((target("avx2")))
    {
        for (size_t i = 0; i < count; ++i) {
            const Step& step = aside[i];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * step.k),
                detail::sepiaEightInDoublesAvx2(_mm256_and_si256(step.first, pairs), _mm256_srli_epi16(step.first, 8)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * step.k + 32),
                detail::sepiaEightInDoublesAvx2(
                    _mm256_and_si256(step.second, pairs), _mm256_srli_epi16(step.second, 8)));
        }
        count = 0;
    };
    for (; k + 16 <= n; k += 16) {
        prefetchAhead(in, out, k, n);
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k + 32));
        // Blue and red, green and the fourth byte as 16-bit pairs.
        unsigned firstRedo, secondRedo;
        const __m256i firstSepia = detail::sepiaEightQuickAvx2(
            _mm256_and_si256(first, pairs), _mm256_srli_epi16(first, 8), firstRedo);
        const __m256i secondSepia = detail::sepiaEightQuickAvx2(
            _mm256_and_si256(second, pairs), _mm256_srli_epi16(second, 8), secondRedo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), firstSepia);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k + 32), secondSepia);
        aside[count] = { first, second, k };
        count += (firstRedo | secondRedo) != 0;
        if (__builtin_expect(count == capacity, 0))
            redo();
    }
    redo();
    for (; k < n; ++k)
        storePixel(out + 4 * k, sepiaPixel(loadPixel(in + 4 * k)));
}
#endif

#if defined(__x86_64__)
// GCC 12's AVX-512 headers start some results from an "undefined" register it then warns about.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sepia with AVX-512, sixteen pixels a step, N as in SepiaAvx2.h. Ties are found in integers:
// q = trunc(f) is floor(N / 1000), and N is a multiple of 1000 where q × 1000 = N (q stays
// below 2^15, so vpmaddwd forms the product); black pixels (N = 0 in every channel, the only
// way N can be 0) are exact.
__attribute__((target("avx512f,avx512bw"))) void sepiaRunAvx512(const uint8_t* in, uint8_t* out, size_t n)
{
    size_t k = 0;
    for (size_t lead = alignmentLead(out, n); k < lead; ++k)
        storePixel(out + 4 * k, sepiaPixel(loadPixel(in + 4 * k)));
    const __m512i pairs = _mm512_set1_epi32(0x00ff00ff), colour = _mm512_set1_epi32(0x00ffffff);
    const __m512i redBR = _mm512_set1_epi32(393 << 16 | 189), redGX = _mm512_set1_epi32(769);
    const __m512i greenBR = _mm512_set1_epi32(349 << 16 | 168), greenGX = _mm512_set1_epi32(686);
    const __m512i blueBR = _mm512_set1_epi32(272 << 16 | 131), blueGX = _mm512_set1_epi32(534);
    const __m512 thousandth = _mm512_set1_ps(0.001f);
    const __m512i thousand = _mm512_set1_epi32(1000), limit = _mm512_set1_epi32(255);
    for (; k + 16 <= n; k += 16) {
        prefetchAhead(in, out, k, n);
        __m512i p = _mm512_loadu_si512(in + 4 * k);
        __m512i br = _mm512_and_si512(p, pairs);
        __m512i gx = _mm512_and_si512(_mm512_srli_epi32(p, 8), pairs);
        __m512i nR = _mm512_add_epi32(_mm512_madd_epi16(br, redBR), _mm512_madd_epi16(gx, redGX));
        __m512i nG = _mm512_add_epi32(_mm512_madd_epi16(br, greenBR), _mm512_madd_epi16(gx, greenGX));
        __m512i nB = _mm512_add_epi32(_mm512_madd_epi16(br, blueBR), _mm512_madd_epi16(gx, blueGX));
        __m512i qR = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(nR), thousandth));
        __m512i qG = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(nG), thousandth));
        __m512i qB = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(nB), thousandth));
        __mmask16 lit = _mm512_test_epi32_mask(p, colour);
        unsigned tieLanes = _mm512_mask_cmpeq_epi32_mask(lit, _mm512_madd_epi16(qR, thousand), nR)
            | _mm512_mask_cmpeq_epi32_mask(lit, _mm512_madd_epi16(qG, thousand), nG)
            | _mm512_mask_cmpeq_epi32_mask(lit, _mm512_madd_epi16(qB, thousand), nB);
        uint32_t tiedPixels[16];
        if (tieLanes) // read before the store: `in` may be `out`
            _mm512_storeu_si512(tiedPixels, p);
        __m512i red = _mm512_slli_epi32(_mm512_min_epi32(qR, limit), 16);
        __m512i green = _mm512_slli_epi32(_mm512_min_epi32(qG, limit), 8);
        _mm512_storeu_si512(out + 4 * k, _mm512_ternarylogic_epi32(red, green, qB, 0xfe)); // red | green | blue
        for (; tieLanes; tieLanes &= tieLanes - 1) {
            int lane = __builtin_ctz(tieLanes);
            storePixel(out + 4 * (k + size_t(lane)), sepiaPixel(tiedPixels[lane]));
        }
    }
    for (; k < n; ++k)
        storePixel(out + 4 * k, sepiaPixel(loadPixel(in + 4 * k)));
}
#pragma GCC diagnostic pop
#endif

LUMIVANE_FILTER_CLONES void sepiaRunGeneric(const uint8_t* in, uint8_t* out, size_t n)
{
    size_t k = 0;
    for (size_t lead = alignmentLead(out, n); k < lead; ++k)
        storePixel(out + 4 * k, sepiaPixel(loadPixel(in + 4 * k)));
    for (; k + lanes <= n; k += lanes) {
        prefetchAhead(in, out, k, n);
        sepiaBlock(in + 4 * k, out + 4 * k);
    }
    for (; k < n; ++k)
        storePixel(out + 4 * k, sepiaPixel(loadPixel(in + 4 * k)));
}

LUMIVANE_FILTER_CLONES void inverseRun(const uint8_t* in, uint8_t* out, size_t n)
{
    size_t k = 0;
    for (size_t lead = alignmentLead(out, n); k < lead; ++k)
        storePixel(out + 4 * k, ~loadPixel(in + 4 * k) & 0x00ffffffu);
    for (; k + lanes <= n; k += lanes) {
        prefetchAhead(in, out, k, n);
        // Copied in and out here rather than through load() and store(): clang refuses vector
        // arguments of this width in the AVX2 version, even to functions that are inlined.
        U32v v;
        std::memcpy(&v, in + 4 * k, sizeof v);
        v = ~v & 0x00ffffffu;
        std::memcpy(out + 4 * k, &v, sizeof v);
    }
    for (; k < n; ++k)
        storePixel(out + 4 * k, ~loadPixel(in + 4 * k) & 0x00ffffffu);
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The accent with AVX-512, sixteen pixels a step: the same sums and integer tests as
// accentBlock, with mask registers; lanes whose doubles decide are redone one by one.
__attribute__((target("avx512f,avx512bw"))) void accentRunAvx512(
    const uint8_t* in, uint8_t* out, size_t begin, size_t end, size_t s, int color)
{
    size_t k = begin;
    for (size_t lead = begin + alignmentLead(out + 4 * begin, end - begin); k < lead; ++k)
        storePixel(out + 4 * k, accentPixel(in, k, s, color));
    const __m512i pairs = _mm512_set1_epi32(0x00ff00ff), low = _mm512_set1_epi32(0xffff);
    const __m512i colour = _mm512_set1_epi32(0x00ffffff);
    const __m512i grayBR = _mm512_set1_epi32(66 << 16 | 25), grayGX = _mm512_set1_epi32(129),
                  half = _mm512_set1_epi32(128);
    auto times = [](__m512i v, int c) __attribute__((target("avx512f")))
    {
        return _mm512_mullo_epi32(v, _mm512_set1_epi32(c));
    };
    for (; k + 16 <= end; k += 16) {
        const uint8_t* at = in + 4 * k;
        const uint8_t* above = at - 4 * s;
        const uint8_t* below = at + 4 * s;
        __m512i self = _mm512_loadu_si512(at);
        __m512i selfBR = _mm512_and_si512(self, pairs), selfGX = _mm512_and_si512(_mm512_srli_epi32(self, 8), pairs);
        __m512i sumBR = _mm512_slli_epi32(selfBR, 1), sumGX = _mm512_slli_epi32(selfGX, 1);
        for (const uint8_t* neighbour :
            { above - 4, above, above + 4, at - 16, at + 16, below - 4, below, below + 4 }) {
            __m512i v = _mm512_loadu_si512(neighbour);
            sumBR = _mm512_add_epi32(sumBR, _mm512_and_si512(v, pairs));
            sumGX = _mm512_add_epi32(sumGX, _mm512_and_si512(_mm512_srli_epi32(v, 8), pairs));
        }
        __m512i sB = _mm512_and_si512(sumBR, low), sR = _mm512_srli_epi32(sumBR, 16), sG = _mm512_and_si512(sumGX, low);
        __mmask16 keep, undecided;
        if (color == 2) {
            keep = _mm512_cmpgt_epi32_mask(
                _mm512_slli_epi32(sB, 1), _mm512_add_epi32(_mm512_add_epi32(sR, sG), _mm512_set1_epi32(7)));
            undecided = 0;
        } else if (color == 1) {
            __m512i lhs = times(sG, 20), rhs = times(_mm512_add_epi32(sR, sB), 13);
            keep = _mm512_cmpgt_epi32_mask(lhs, rhs);
            undecided = 0; // equal sides never keep (above)
        } else {
            __mmask16 bright = _mm512_cmpgt_epi32_mask(sR, _mm512_set1_epi32(900))
                & _mm512_cmpgt_epi32_mask(_mm512_slli_epi32(sR, 1), times(sB, 3));
            __m512i r5 = times(sR, 5), g7 = times(sG, 7), general = times(_mm512_add_epi32(sG, sB), 13),
                    r10 = times(sR, 10);
            keep = (bright & _mm512_cmpgt_epi32_mask(r5, g7)) | _mm512_cmpgt_epi32_mask(r10, general);
            undecided = bright & _mm512_cmpeq_epi32_mask(r5, g7); // 13 (G + B) = 10R fails (above)
        }
        __m512i y = _mm512_srli_epi32(
            _mm512_add_epi32(
                _mm512_add_epi32(_mm512_madd_epi16(selfBR, grayBR), _mm512_madd_epi16(selfGX, grayGX)), half),
            8);
        __m512i gray = _mm512_or_si512(_mm512_or_si512(y, _mm512_slli_epi32(y, 8)), _mm512_slli_epi32(y, 16));
        _mm512_storeu_si512(out + 4 * k, _mm512_mask_blend_epi32(keep, gray, _mm512_and_si512(self, colour)));
        for (unsigned lanes = undecided; lanes; lanes &= lanes - 1) {
            size_t i = k + size_t(__builtin_ctz(lanes));
            storePixel(out + 4 * i, accentPixel(in, i, s, color));
        }
    }
    for (; k < end; ++k)
        storePixel(out + 4 * k, accentPixel(in, k, s, color));
}
#pragma GCC diagnostic pop
#endif

#if defined(__x86_64__)
// The accent with AVX2, eight pixels a step. Each lane sums its ten bytes of blue and red
// as the two halves of one 32-bit value (v & 0x00ff00ff, as accentBlock), and the whole
// pixels too: the whole sum less the blue-red sum is the sum of the green and fourth
// bytes (v & 0xff00ff00) modulo 2^32, whose green part (below 2^20) keeps clear of the
// fourth byte's bits above it. Every comparison is then one signed integer combination
// c1·low half + c2·high half of such sums, by vpmaddwd, whose sign decides (the blend
// reads the sign bits): the integer tests of accentBlock without 32-bit multiplies. Lanes
// whose doubles decide are redone one by one.
//
// The sums are taken in two passes over a chunk of the run: the first adds the pixels s
// above and s below each pixel (from one before the chunk to one after it) into two small
// buffers, the second adds three of those around each pixel to the pixels 4 before, 4
// after and itself twice: 8 loads for 8 pixels where the nine neighbourhoods took 9 and
// their masks and additions twice as many. The second pass starts once the first has gone
// over the whole chunk, so that its loads, 4 bytes off the stores, find them in the cache.
// It asks for the row below two chunks ahead, and for the output lines 2 KB ahead, which
// the processor's prefetcher brings too late for passes this short (measured on a full
// frame: about a twentieth and a tenth of the time).
template<int color>
__attribute__((target("avx2"))) void accentRunAvx2(const uint8_t* in, uint8_t* out, size_t begin, size_t end, size_t s)
{
    size_t k = begin;
    for (size_t lead = begin + alignmentLead(out + 4 * begin, end - begin); k < lead; ++k)
        storePixel(out + 4 * k, accentPixel(in, k, s, color));
    auto pair = [](int16_t low, int16_t high) __attribute__((target("avx2")))
    {
        return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16));
    };
    auto load = [](const void* p) __attribute__((target("avx2")))
    {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    };
    // A value kept in its register: left alone, the compiler reads memory again for each
    // use, and the loads are what this loop is short of.
    auto held = [](__m256i v) __attribute__((target("avx2")))
    {
        asm("" : "+x"(v));
        return v;
    };
    auto add = [](__m256i a, __m256i b) __attribute__((target("avx2")))
    {
        return _mm256_add_epi32(a, b);
    };
    // Prefetches may point past the run: the address is only a hint, never dereferenced.
    auto prefetch = [](const uint8_t* base, size_t pixel, int write) {
        const void* p = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + 4 * pixel);
        if (write)
            __builtin_prefetch(p, 1, 3);
        else
            __builtin_prefetch(p, 0, 3);
    };
    const __m256i pairs = _mm256_set1_epi32(0x00ff00ff), greens = _mm256_set1_epi32(0x0000ff00);
    const __m256i colour = _mm256_set1_epi32(0x00ffffff), zero = _mm256_setzero_si256();
    // y = (25B + 66R + 129G + 128) >> 8, 129G as the high half of (G << 8) × (129 << 8); the
    // numerator stays below 2^16, so y is its second byte, spread into the blue, green and
    // red bytes of its lane, 0 into the fourth.
    const __m256i grayBR = pair(25, 66), grayG = _mm256_set1_epi32(129 << 8), half = _mm256_set1_epi32(128);
    const __m256i spread = _mm256_setr_epi8(
        1, 1, 1, -1, 5, 5, 5, -1, 9, 9, 9, -1, 13, 13, 13, -1, 1, 1, 1, -1, 5, 5, 5, -1, 9, 9, 9, -1, 13, 13, 13, -1);
    // Weights on (blue, red) and on (green, fourth-byte sum) or (green, red).
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i blueBR = pair(2, -1), blueG = pair(-1, 0); // 2B − R − G > 7
    const __m256i greenBR = pair(13, 13), greenG = pair(-20, 0); // 13 (R + B) − 20G < 0
    const __m256i dimBR = _mm256_set1_epi32(900 << 16 | 0xffff); // less the blue-red sum, < 0: R > 900
    const __m256i brightBR = pair(3, -2); // 3B − 2R < 0
    const __m256i redGR = pair(7, -5); // 7G − 5R against 0
    const __m256i generalGR = pair(13, -10), generalBR = pair(13, 0); // 13 (G + B) − 10R < 0
    constexpr size_t chunk = 256; // pixels, a multiple of 8
    constexpr size_t outputAhead = 512; // pixels
    // Index j holds the sums for pixel k − 1 + j, k the chunk's first pixel.
    alignas(32) uint32_t aboveBelowBR[chunk + 8], aboveBelowAll[chunk + 8];
    while (k + 8 <= end) {
        const size_t length = std::min(chunk, (end - k) / 8 * 8);
        // Pixels k − 1 to k + length: the last eight overlap the others, so as to read no
        // pixel past those the neighbourhoods hold.
        auto column = [&](size_t j) __attribute__((target("avx2"), always_inline))
        {
            const __m256i above = held(load(in + 4 * (k - 1 + j - s))), below = held(load(in + 4 * (k - 1 + j + s)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(aboveBelowBR + j),
                add(_mm256_and_si256(above, pairs), _mm256_and_si256(below, pairs)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(aboveBelowAll + j), add(above, below));
        };
        for (size_t j = 0; j < length; j += 8)
            column(j);
        column(length - 6);
        for (size_t j = 0; j < length; j += 8, k += 8) {
            prefetch(in, k + s + 2 * chunk, 0);
            prefetch(out, k + outputAhead, 1);
            const uint8_t* at = in + 4 * k;
            const __m256i self = held(load(at)), before = held(load(at - 16)), after = held(load(at + 16));
            const __m256i selfBR = _mm256_and_si256(self, pairs);
            const __m256i sumBR = add(add(add(load(aboveBelowBR + j), load(aboveBelowBR + j + 1)),
                                          add(load(aboveBelowBR + j + 2), add(selfBR, selfBR))),
                add(_mm256_and_si256(before, pairs), _mm256_and_si256(after, pairs)));
            const __m256i sumAll = add(add(add(load(aboveBelowAll + j), load(aboveBelowAll + j + 1)),
                                           add(load(aboveBelowAll + j + 2), add(self, self))),
                add(before, after));
            // Green in the low half, the fourth bytes' sum (ignored: weight 0) in the high half.
            const __m256i sumGX = _mm256_srli_epi32(_mm256_sub_epi32(sumAll, sumBR), 8);
            __m256i keep, redo = zero; // in the sign bits
            bool undecided = false;
            if constexpr (color == 2) {
                keep = _mm256_cmpgt_epi32(
                    add(_mm256_madd_epi16(sumBR, blueBR), _mm256_madd_epi16(sumGX, blueG)), seven);
            } else if constexpr (color == 1) {
                // Equal sides never keep (above).
                keep = add(_mm256_madd_epi16(sumBR, greenBR), _mm256_madd_epi16(sumGX, greenG));
            } else {
                const __m256i gr = _mm256_blend_epi16(sumGX, sumBR, 0xAA); // green, red
                const __m256i bright = _mm256_and_si256(
                    _mm256_sub_epi32(dimBR, sumBR), _mm256_madd_epi16(sumBR, brightBR));
                const __m256i d75 = _mm256_madd_epi16(gr, redGR);
                const __m256i general = add(_mm256_madd_epi16(gr, generalGR), _mm256_madd_epi16(sumBR, generalBR));
                keep = _mm256_or_si256(_mm256_and_si256(bright, d75), general);
                // 1.4 is rounded down as a double, so where 5R = 7G the rounding of G × 1.4 decides;
                // where 10R = 13 (G + B) the test fails (above).
                const __m256i tie = _mm256_cmpeq_epi32(d75, zero);
                undecided = !_mm256_testz_ps(_mm256_castsi256_ps(bright), _mm256_castsi256_ps(tie));
                if (undecided)
                    redo = _mm256_and_si256(bright, tie);
            }
            const __m256i y = add(
                add(_mm256_madd_epi16(selfBR, grayBR), _mm256_mulhi_epu16(_mm256_and_si256(self, greens), grayG)),
                half);
            const __m256i gray = _mm256_shuffle_epi8(y, spread);
            const __m256 chosen = _mm256_blendv_ps(
                _mm256_castsi256_ps(gray), _mm256_castsi256_ps(self), _mm256_castsi256_ps(keep));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out + 4 * k), _mm256_and_si256(_mm256_castps_si256(chosen), colour));
            if (undecided) {
                for (int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(redo)); lanes; lanes &= lanes - 1) {
                    size_t i = k + size_t(__builtin_ctz(unsigned(lanes)));
                    storePixel(out + 4 * i, accentPixel(in, i, s, color));
                }
            }
        }
    }
    for (; k < end; ++k)
        storePixel(out + 4 * k, accentPixel(in, k, s, color));
}

__attribute__((target("avx2"))) void accentRunAvx2(
    const uint8_t* in, uint8_t* out, size_t begin, size_t end, size_t s, int color)
{
    if (color == 2)
        accentRunAvx2<2>(in, out, begin, end, s);
    else if (color == 1)
        accentRunAvx2<1>(in, out, begin, end, s);
    else
        accentRunAvx2<0>(in, out, begin, end, s);
}
#endif

LUMIVANE_FILTER_CLONES void accentRun(const uint8_t* in, uint8_t* out, size_t begin, size_t end, size_t s, int color)
{
    size_t k = begin;
    for (size_t lead = begin + alignmentLead(out + 4 * begin, end - begin); k < lead; ++k)
        storePixel(out + 4 * k, accentPixel(in, k, s, color));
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
    // Not zero-filled first: the filter writes every whole pixel and the bytes past the last
    // one are cleared after it, the same bytes without a pass over a buffer that the
    // allocator may hand back from an earlier image.
    auto* block = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!block)
        return nullptr;
    std::shared_ptr<uint8_t[]> buffer(block, [](uint8_t* p) { std::free(p); });
    filter(image.data(), block, length / 4);
    std::memset(block + length / 4 * 4, 0, length % 4);
    return kit::Image::create(
        image.width(), image.height(), image.bytesPerRow(), kit::PixelFormat::BGRX, std::move(buffer));
}

}

namespace detail {

uint32_t sepiaOfPixel(uint32_t pixel)
{
    return sepiaPixel(pixel);
}

}

size_t workersForPixels(size_t pixels)
{
    // Below about a quarter of a full frame waking a helper costs more than it saves; above,
    // a helper for each quarter frame, as many as the pool has.
    constexpr size_t pixelsPerWorker = 256 * 1024;
    size_t limit = splitForTesting.load(std::memory_order_relaxed);
    if (!limit)
        limit = kit::WorkerPool::shared().concurrency();
    return std::max<size_t>(1, std::min(pixels / pixelsPerWorker, limit));
}

void setFilterCodeForTesting(FilterCode code)
{
    portableOnly = code == FilterCode::Portable;
    noAvx512 = code != FilterCode::Best;
}

void setSplitForTesting(size_t workers)
{
    splitForTesting = workers;
}

bool usesPortableFilterCode()
{
    return portableOnly.load(std::memory_order_relaxed);
}

bool usesAvx512SepiaCode()
{
#if defined(__x86_64__)
    static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return hasAvx512 && !noAvx512.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

namespace {

// `filter(from, to)` over [begin, end) split for `workers` threads of the pool, in parts of
// whole 64-pixel blocks from `begin`.
template<typename Filter>
void inParts(size_t begin, size_t end, size_t workers, Filter&& filter)
{
    if (workers == 1) {
        filter(begin, end);
        return;
    }
    // A few parts a thread, so that one that starts late finds the others' work done.
    const size_t parts = workers * 4;
    const size_t step = (end - begin) / parts / 64 * 64;
    kit::parallelFor(parts,
        [&](size_t part, size_t) { filter(begin + part * step, part + 1 == parts ? end : begin + (part + 1) * step); });
}

void sepiaRun(const uint8_t* in, uint8_t* out, size_t n)
{
#if defined(__x86_64__)
    static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (hasAvx512 && !noAvx512.load(std::memory_order_relaxed)) {
        sepiaRunAvx512(in, out, n);
        return;
    }
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && !usesPortableFilterCode()) {
        sepiaRunAvx2(in, out, n);
        return;
    }
#endif
    sepiaRunGeneric(in, out, n);
}

}

void sephiaTransformInto(const uint8_t* in, uint8_t* out, size_t n)
{
    inParts(
        0, n, workersForPixels(n), [=](size_t from, size_t to) { sepiaRun(in + 4 * from, out + 4 * from, to - from); });
}

void inverseTransformInto(const uint8_t* in, uint8_t* out, size_t n)
{
    inParts(0, n, workersForPixels(n),
        [=](size_t from, size_t to) { inverseRun(in + 4 * from, out + 4 * from, to - from); });
}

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
#if defined(__x86_64__)
    static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    const bool avx512 = hasAvx512 && !noAvx512.load(std::memory_order_relaxed);
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    const bool avx2 = hasAvx2 && !usesPortableFilterCode();
#else
    const bool avx512 = false, avx2 = false;
#endif
    inParts(begin, end, workersForPixels(end - begin), [=](size_t from, size_t to) {
#if defined(__x86_64__)
        if (avx512) {
            accentRunAvx512(in, out, from, to, s, color);
            return;
        }
        if (avx2) {
            accentRunAvx2(in, out, from, to, s, color);
            return;
        }
#endif
        (void)avx512;
        (void)avx2;
        accentRun(in, out, from, to, s, color);
    });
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
    size_t s = size_t(image.bytesPerRow()) / 4;
    return filtered(
        image, [s, color](const uint8_t* in, uint8_t* out, size_t n) { singleColorFilterInto(in, out, n, s, color); });
}

}
