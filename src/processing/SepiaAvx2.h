#pragma once

// Internal to the colour filters and the renderer: the sepia of one pixel as defined, and
// the AVX2 sepia of eight pixels given as 16-bit channel pairs, exact, so that the renderer's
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
// Eight pixels of sepia exactly as sepiaOfPixel, in doubles, four lanes a step; `b`, `g`,
// `r` hold each pixel's channels in the low 16 bits of its 32-bit lane (the high bits are 0).
__attribute__((target("avx2"), always_inline)) inline __m256i sepiaEightInDoublesAvx2(__m256i b, __m256i g, __m256i r)
{
    auto four = [](__m128i b4, __m128i g4, __m128i r4) __attribute__((target("avx2")))
    {
        const __m256d bd = _mm256_cvtepi32_pd(b4), gd = _mm256_cvtepi32_pd(g4), rd = _mm256_cvtepi32_pd(r4);
        auto channel = [&](double cr, double cg, double cb) __attribute__((target("avx2")))
        {
            __m256d pr = _mm256_mul_pd(_mm256_set1_pd(cr), rd), pg = _mm256_mul_pd(_mm256_set1_pd(cg), gd);
            __m256d pb = _mm256_mul_pd(_mm256_set1_pd(cb), bd);
            // Each product rounded on its own, as the definition's: not fused into the additions.
            __asm__("" : "+x"(pr), "+x"(pg), "+x"(pb));
            return _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(pr, pg), pb)), _mm_set1_epi32(255));
        };
        const __m128i red = channel(0.393, 0.769, 0.189), green = channel(0.349, 0.686, 0.168);
        const __m128i blue = channel(0.272, 0.534, 0.131);
        return _mm_or_si128(_mm_or_si128(blue, _mm_slli_epi32(green, 8)), _mm_slli_epi32(red, 16));
    };
    const __m128i low = four(_mm256_castsi256_si128(b), _mm256_castsi256_si128(g), _mm256_castsi256_si128(r));
    const __m128i high = four(
        _mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(g, 1), _mm256_extracti128_si256(r, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Eight pixels, lane by lane: `br` holds blue in the low and red in the high 16 bits of
// each 32-bit lane, `gx` green in the low 16 bits (the high ones are ignored); every value
// at most 255. Returns the eight sepia pixels exactly as sepiaOfPixel, packed in lane order
// with byte 3 cleared.
//
// With N = 393r + 769g + 189b (and likewise for green and blue) the double formula lies
// within 1e-12 of N / 1000, so its truncation is floor(N / 1000) unless N is a non-zero
// multiple of 1000 (a tie), where the rounding of the double terms decides. F = float(N) ×
// 65.536f truncated has floor(N / 1000) in its high 16 bits (at least 256 where N reaches
// 256000) and in its low 16 bits at most 2 at a tie and at least 65 elsewhere (checked for
// every N up to the largest, 344505). Blocks with a low half below 32 in any channel are
// redone in doubles, except for pixels whose blue quotient is 0: their red and green N stay
// below 1445 (no weight of red is 1.445 times blue's), and no tie so small lets the doubles
// differ (the tests check every colour). Ties are rare in photos (about 0.2 % of the
// pixels), so the doubles cost little; redoing them pixel by pixel in scalar code was most
// of the filter's time.
//
// sepiaEightQuickAvx2 returns the quotients without the doubles and sets `redo` non-zero
// where the block must be redone with sepiaEightInDoublesAvx2 (for callers that collect
// such blocks and redo them later, without a branch per block); sepiaEightAvx2 redoes them.
__attribute__((target("avx2"), always_inline)) inline __m256i sepiaEightQuickAvx2(
    __m256i br, __m256i gx, unsigned& redo)
{
    const __m256i redBR = _mm256_set1_epi32(393 << 16 | 189), redGX = _mm256_set1_epi32(769);
    const __m256i greenBR = _mm256_set1_epi32(349 << 16 | 168), greenGX = _mm256_set1_epi32(686);
    const __m256i blueBR = _mm256_set1_epi32(272 << 16 | 131), blueGX = _mm256_set1_epi32(534);
    const __m256 scale = _mm256_set1_ps(65.536f);
    // The high halves of gx get weight 0, whatever they hold.
    const __m256i nR = _mm256_add_epi32(_mm256_madd_epi16(br, redBR), _mm256_madd_epi16(gx, redGX));
    const __m256i nG = _mm256_add_epi32(_mm256_madd_epi16(br, greenBR), _mm256_madd_epi16(gx, greenGX));
    const __m256i nB = _mm256_add_epi32(_mm256_madd_epi16(br, blueBR), _mm256_madd_epi16(gx, blueGX));
    const __m256i fR = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nR), scale));
    const __m256i fG = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nG), scale));
    const __m256i fB = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nB), scale));
    // Per 16-bit half, the least of the three channels' (the blue quotient in the high half),
    // less 31: the low half is 0 where a channel may tie, the high half where blue's quotient is 0.
    const __m256i least = _mm256_subs_epu16(_mm256_min_epu16(_mm256_min_epu16(fR, fG), fB), _mm256_set1_epi32(31));
    const unsigned zeros = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(least, _mm256_setzero_si256())));
    redo = zeros & ~(zeros >> 2) & 0x11111111u;
    // The quotients' bytes, limited to 255 by the packs' signed-to-unsigned saturation (the
    // low halves' bytes are left out): blue and green, then red.
    const __m256i blueGreen = _mm256_packus_epi16(fB, fG), red = _mm256_packus_epi16(fR, fR);
    const __m256i takeBlueGreen = _mm256_setr_epi8(1, 9, -1, -1, 3, 11, -1, -1, 5, 13, -1, -1, 7, 15, -1, -1, 1, 9, -1,
        -1, 3, 11, -1, -1, 5, 13, -1, -1, 7, 15, -1, -1);
    const __m256i takeRed = _mm256_setr_epi8(-1, -1, 1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1, 1, -1,
        -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1);
    return _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, takeBlueGreen), _mm256_shuffle_epi8(red, takeRed));
}

// The same pairs in doubles.
__attribute__((target("avx2"), always_inline)) inline __m256i sepiaEightInDoublesAvx2(__m256i br, __m256i gx)
{
    const __m256i low = _mm256_set1_epi32(0xffff);
    return sepiaEightInDoublesAvx2(_mm256_and_si256(br, low), _mm256_and_si256(gx, low), _mm256_srli_epi32(br, 16));
}

__attribute__((target("avx2"), always_inline)) inline __m256i sepiaEightAvx2(__m256i br, __m256i gx)
{
    unsigned redo;
    const __m256i quick = sepiaEightQuickAvx2(br, gx, redo);
    if (__builtin_expect(redo != 0, 0))
        return sepiaEightInDoublesAvx2(br, gx);
    return quick;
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
