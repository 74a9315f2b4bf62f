#pragma once

#include "kit/graphics/Image.h"

#include <cstddef>
#include <cstdint>

namespace lumivane {

// The colour filters of colour modes 2 to 6: sepia, negative and the colour accent that
// keeps pixels in which one colour dominates and turns the others gray. They keep no state
// and may run on any thread at the same time.
//
// Pixels are 4 bytes in memory order blue, green, red, fourth byte. Each filter reads the
// image's pixel data as one flat run of N = byteLength / 4 pixels, row padding included,
// and writes byte 3 of every output pixel as 0. Results are bit-exact to a plain scalar
// evaluation of the formulas (the fast paths are checked against one in the tests).

// The image functions return a new image with the input's width, height, bytes per row and
// format, in a buffer of its own (bytes past the last whole pixel 0); null for a gray image (the filters are defined
// for 4-byte pixels only) or when the buffer cannot be allocated.
kit::ImageRef sephiaTransform(const kit::Image&);
kit::ImageRef inverseTransform(const kit::Image&);
// `color`: 0 red, 1 green, 2 blue. The neighbourhood distance S is the row length in pixels
// (bytes per row / 4), so that the pixels above and below are those of the rows around.
kit::ImageRef singleColorFilter(const kit::Image&, int color);

// The same filters over `n` pixels from `in` to `out`, for callers that reuse buffers.
// Sepia and negative work pixel by pixel, so `in` may equal `out` (in place).
void sephiaTransformInto(const uint8_t* in, uint8_t* out, size_t n);
void inverseTransformInto(const uint8_t* in, uint8_t* out, size_t n);
// `in` and `out` must not overlap. `s` is the neighbourhood distance (the row length in pixels).
// Pixels whose neighbourhood would leave the run (the first and last s + 1, and in runs too
// short for any neighbourhood every pixel) are copied with byte 3 cleared.
void singleColorFilterInto(const uint8_t* in, uint8_t* out, size_t n, size_t s, int color);

// Large runs are split into parts filtered side by side on the kit's worker pool (the
// calling thread takes parts too; a process on one processor filters alone). The result
// does not depend on the split. For the renderer's scaler: the number of the pool's threads
// worth splitting a run of `pixels` over (1 for small runs such as thumbnails and quick
// views, which stay on the calling thread).
size_t workersForPixels(size_t pixels);

// Tests and benchmarks: the code paths to use. Avx2 skips the code written for AVX-512 (the
// sepia and the accent), so that an AVX-512 machine runs what an AVX2 machine runs; Portable makes the filters and the
// renderer's scaler skip all code written for particular processors, so that every path is checked on a machine that
// has them all.
enum class FilterCode { Best, Avx2, Portable };
void setFilterCodeForTesting(FilterCode);
// Tests and benchmarks: split large runs for `workers` threads whatever the pool's size (1:
// one part, on the calling thread; 0: for the pool, the default), so that a test on a small
// machine still runs the split.
void setSplitForTesting(size_t workers);
bool usesPortableFilterCode();
// Whether the sepia runs the code written for AVX-512 (the processor has it, no test switch
// turned it off): the renderer then tones its doubled rows with it.
bool usesAvx512SepiaCode();

}
