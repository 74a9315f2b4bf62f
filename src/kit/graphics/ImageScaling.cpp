#include "kit/graphics/ImageScaling.h"

#include "kit/graphics/GraphicsContext.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Cairo's bilinear filter samples the source at the centre of each destination pixel: at an
// exact factor k, destination pixel i at source k·i + (k − 1)/2. For odd k that is the
// centre of a source pixel, whose weight is then one: the pixel itself. For even k it is the
// corner where four pixels meet, each weighted one half (64 of 128 in the filter's 7-bit
// weights), and every byte becomes (a + b + c + d) >> 2, truncated, the fourth byte as well.
// That was found by comparing with Cairo over random pixels, and each process checks it
// again against the Cairo it runs with before relying on it.

namespace kit {

namespace {

std::atomic<ScalingCode> codeForTesting { ScalingCode::Best };

uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The truncated mean of each byte of two pixel pairs (left and right in each 64-bit word,
// little-endian), top row and bottom row: one pixel.
uint32_t meanOfFour(uint64_t top, uint64_t bottom)
{
    constexpr uint64_t evenBytes = 0x00ff00ff00ff00ffull;
    // Sums in 16-bit fields: bytes 0 and 2 (and 1 and 3) of the left and the right pixel.
    uint64_t even = (top & evenBytes) + (bottom & evenBytes);
    uint64_t odd = ((top >> 8) & evenBytes) + ((bottom >> 8) & evenBytes);
    uint32_t evenSum = uint32_t(even + (even >> 32)), oddSum = uint32_t(odd + (odd >> 32));
    return ((evenSum >> 2) & 0x00ff00ffu) | (((oddSum >> 2) & 0x00ff00ffu) << 8);
}

// The source rows of one destination row: for even k the two rows of its 2×2 blocks (for odd
// k only `top`), each pointing at the left pixel of the first block, the next block k pixels
// on; and those of the destination row two further down (null at the end), asked for while
// this one is made. The processor fetches ahead along a row but not across the rows the
// scaling skips: without being asked for, every row would come from memory only once needed.
struct SourceRows {
    const uint8_t* top;
    const uint8_t* bottom;
    const uint8_t* aheadTop;
    const uint8_t* aheadBottom;
    size_t step; // bytes from one block to the next
};

// Asks for the blocks of 8 destination pixels from `at` in the rows ahead.
inline void fetchAhead(const SourceRows& rows, size_t at)
{
    if (!rows.aheadTop)
        return;
    const size_t span = 8 * rows.step, stride = rows.step > 64 ? rows.step : 64;
    for (size_t offset = 0; offset < span; offset += stride) {
        __builtin_prefetch(rows.aheadTop + at + offset);
        if (rows.aheadBottom)
            __builtin_prefetch(rows.aheadBottom + at + offset);
    }
}

// Destination pixels [from, width) of a row, even k.
void meanRow(const SourceRows& rows, int from, int width, uint8_t* out)
{
    for (int x = from; x < width; ++x) {
        const size_t at = size_t(x) * rows.step;
        if (x % 8 == 0)
            fetchAhead(rows, at);
        uint32_t pixel = meanOfFour(load64(rows.top + at), load64(rows.bottom + at));
        std::memcpy(out + 4 * size_t(x), &pixel, 4);
    }
}

// A row for odd k: every k-th pixel.
void pickRow(const SourceRows& rows, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        const size_t at = size_t(x) * rows.step;
        if (x % 8 == 0)
            fetchAhead(rows, at);
        std::memcpy(out + 4 * size_t(x), rows.top + at, 4);
    }
}

#if defined(__x86_64__)
// Four destination pixels' blocks of one row: pairs of source pixels, one 64-bit word each.
__attribute__((target("avx2"))) inline __m256i fourPairs(const uint8_t* row, size_t step)
{
    if (step == 8)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    return _mm256_set_epi64x(int64_t(load64(row + 3 * step)), int64_t(load64(row + 2 * step)),
        int64_t(load64(row + step)), int64_t(load64(row)));
}

// The sums of four blocks' bytes, 16 bits each: destination pixels 0 and 1 in the low
// 128 bits, 2 and 3 in the high.
__attribute__((target("avx2"))) inline __m256i fourSums(const uint8_t* top, const uint8_t* bottom, size_t step)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = fourPairs(top, step), b = fourPairs(bottom, step);
    // Per 128-bit half: pairs 0 and 2 (low), 1 and 3 (high), the two rows added.
    const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    // Left pixels plus right pixels.
    return _mm256_add_epi16(_mm256_unpacklo_epi64(low, high), _mm256_unpackhi_epi64(low, high));
}

__attribute__((target("avx2"))) void meanRowAvx2(const SourceRows& rows, int width, uint8_t* out)
{
    const size_t step = rows.step;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const size_t at = size_t(x) * step, half = at + 4 * step;
        fetchAhead(rows, at);
        const __m256i first = _mm256_srli_epi16(fourSums(rows.top + at, rows.bottom + at, step), 2);
        const __m256i second = _mm256_srli_epi16(fourSums(rows.top + half, rows.bottom + half, step), 2);
        // Bytes: pixels 0 1 4 5 | 2 3 6 7, in 64-bit words put in order.
        const __m256i packed = _mm256_packus_epi16(first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(x)), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    meanRow(rows, x, width, out);
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The destination rows [0, height) of `image` scaled down by k; the rule above, no checks.
void scaleRows(const Image& image, int k, int width, int height, uint8_t* out, bool vectors)
{
    // The first source row and column sampled (for even k the top left of the 2×2 block).
    const int first = k % 2 ? (k - 1) / 2 : k / 2 - 1;
    auto source = [&](int y, int below) {
        return y < height ? image.row(k * y + first + below) + 4 * size_t(first) : nullptr;
    };
    for (int y = 0; y < height; ++y) {
        uint8_t* to = out + size_t(y) * width * 4;
        if (k % 2) {
            pickRow({ source(y, 0), nullptr, source(y + 2, 0), nullptr, size_t(k) * 4 }, width, to);
            continue;
        }
        const SourceRows rows { source(y, 0), source(y, 1), source(y + 2, 0), source(y + 2, 1), size_t(k) * 4 };
#if defined(__x86_64__)
        if (vectors) {
            meanRowAvx2(rows, width, to);
            continue;
        }
#endif
        (void)vectors;
        meanRow(rows, 0, width, to);
    }
}

std::shared_ptr<uint8_t[]> allocate(size_t length)
{
    // Every byte is written: no need for zeroed memory.
    return std::shared_ptr<uint8_t[]>(new (std::nothrow) uint8_t[length ? length : 1]);
}

// Whether Cairo draws a random image k times a small bitmap's size as the rule says.
bool cairoFollowsTheRule(int k)
{
    // Wide enough for the filter's vector loops and their ends, high enough for both parities of row.
    constexpr int width = 21, height = 5;
    const int sourceWidth = width * k, sourceHeight = height * k;
    std::vector<uint8_t> pixels(size_t(sourceWidth) * sourceHeight * 4);
    uint32_t state = 0x9e3779b9u;
    for (auto& byte : pixels) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    ImageRef source = Image::copy(sourceWidth, sourceHeight, sourceWidth * 4, PixelFormat::BGRX, pixels.data());
    auto context = BitmapContext::create(width, height, width * 4, PixelFormat::BGRX);
    if (!source || !context)
        return false;
    context->drawImage(*source, { 0, 0, double(width), double(height) });
    ImageRef drawn = context->makeImage();
    std::vector<uint8_t> ours(size_t(width) * height * 4);
    scaleRows(*source, k, width, height, ours.data(), false);
    return drawn && std::memcmp(drawn->data(), ours.data(), ours.size()) == 0;
}

bool ruleHolds(int k)
{
    static std::mutex lock;
    static std::vector<std::pair<int, bool>> checked;
    std::lock_guard guard(lock);
    for (const auto& [factor, holds] : checked) {
        if (factor == k)
            return holds;
    }
    bool holds = cairoFollowsTheRule(k);
    checked.emplace_back(k, holds);
    return holds;
}

}

ImageRef scaleDownByWholeFactor(const Image& image, int width, int height)
{
    if (width <= 0 || height <= 0 || image.format() != PixelFormat::BGRX || image.hasAlpha()
        || !image.representationScales().empty())
        return nullptr;
    const int k = image.width() / width;
    if (k < 2 || image.width() != k * width || image.height() != k * height)
        return nullptr;
    // For even k the scalar code is slower than Cairo's vector code (its pixel library has
    // some for most processors): without the vector code here, that is left to Cairo. For odd
    // k there is only a copy.
    const ScalingCode code = codeForTesting.load(std::memory_order_relaxed);
#if defined(__x86_64__)
    const bool vectors = code == ScalingCode::Best && hasAvx2();
#else
    const bool vectors = false;
#endif
    if ((k % 2 == 0 && !vectors && code != ScalingCode::Scalar) || !ruleHolds(k))
        return nullptr;
    const size_t length = size_t(width) * height * 4;
    auto buffer = allocate(length);
    if (!buffer)
        return nullptr;
    scaleRows(image, k, width, height, buffer.get(), vectors);
    return Image::create(width, height, width * 4, PixelFormat::BGRX, std::move(buffer));
}

void setScalingCodeForTesting(ScalingCode code)
{
    codeForTesting = code;
}

}
