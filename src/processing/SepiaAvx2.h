#pragma once

// Internal to the colour filters and the renderer: the sepia of one pixel as defined, and
// the AVX2 sepia of eight pixels given as 16-bit channel pairs, so that the renderer's
// scaler can tone the pixels it has just computed without storing and reading them again.

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumivane::detail {

// One pixel (blue, green, red, fourth byte from the low byte up) of sepia exactly as defined:
// double products and sums in the given order, truncated, limited to 255; byte 3 is 0.
uint32_t sepiaOfPixel(uint32_t pixel);

#if defined(__x86_64__)
// Eight pixels, lane by lane: `br` holds blue in the low and red in the high 16 bits of
// each 32-bit lane, `gx` green in the low 16 bits (the high ones are ignored); every value
// at most 255. Returns the eight sepia pixels, packed in lane order with byte 3 cleared, and
// sets `ties` to the lanes (bits 0 to 7) that must be redone with sepiaOfPixel.
//
// With N = 393r + 769g + 189b (and likewise for green and blue) the double formula lies
// within 1e-12 of N / 1000, so its truncation is floor(N / 1000) unless N is a non-zero
// multiple of 1000, where the rounding of the double terms decides. floor(N / 1000) is
// exact as float(N) × 0.001f truncated (0.001f is a little above 1/1000 and N stays below
// 2^19); N is a multiple of 1000 where that quotient q gives q × 1000 = N (q stays below
// 2^15, so vpmaddwd forms the product). N is 0 for black pixels only, which are exact.
__attribute__((target("avx2"), always_inline)) inline __m256i sepiaEightAvx2(__m256i br, __m256i gx, int& ties)
{
    const __m256i redBR = _mm256_set1_epi32(393 << 16 | 189), redGX = _mm256_set1_epi32(769);
    const __m256i greenBR = _mm256_set1_epi32(349 << 16 | 168), greenGX = _mm256_set1_epi32(686);
    const __m256i blueBR = _mm256_set1_epi32(272 << 16 | 131), blueGX = _mm256_set1_epi32(534);
    const __m256 thousandth = _mm256_set1_ps(0.001f);
    const __m256i thousand = _mm256_set1_epi32(1000), zero = _mm256_setzero_si256();
    // The bytes of the blue, green and red quotients packed in that order, four pixels a
    // half, put back pixel by pixel (the fourth byte from the packing's zeros).
    const __m256i interleave = _mm256_setr_epi8(
        0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // The high halves of gx get weight 0, whatever they hold.
    const __m256i nR = _mm256_add_epi32(_mm256_madd_epi16(br, redBR), _mm256_madd_epi16(gx, redGX));
    const __m256i nG = _mm256_add_epi32(_mm256_madd_epi16(br, greenBR), _mm256_madd_epi16(gx, greenGX));
    const __m256i nB = _mm256_add_epi32(_mm256_madd_epi16(br, blueBR), _mm256_madd_epi16(gx, blueGX));
    const __m256i qR = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nR), thousandth));
    const __m256i qG = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nG), thousandth));
    const __m256i qB = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nB), thousandth));
    const __m256i exact = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(_mm256_madd_epi16(qR, thousand), nR),
                                              _mm256_cmpeq_epi32(_mm256_madd_epi16(qG, thousand), nG)),
        _mm256_cmpeq_epi32(_mm256_madd_epi16(qB, thousand), nB));
    // N of red is 0 exactly where the pixel is black (every weight is positive).
    ties = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(_mm256_cmpeq_epi32(nR, zero), exact)));
    // The packs limit each quotient to 255 (unsigned saturation).
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(qB, qG), _mm256_packus_epi32(qR, zero));
    return _mm256_shuffle_epi8(bytes, interleave);
}

// Eight pixels as the 16-bit pairs sepiaEightAvx2 takes: blue and red, green and the fourth byte.
__attribute__((target("avx2"), always_inline)) inline void channelPairsAvx2(__m256i p, __m256i& br, __m256i& gx)
{
    const __m256i greens = _mm256_setr_epi8(1, -1, 3, -1, 5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1, 1, -1, 3, -1, 5,
        -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1);
    br = _mm256_and_si256(p, _mm256_set1_epi32(0x00ff00ff));
    gx = _mm256_shuffle_epi8(p, greens);
}
#endif

}
