#pragma once

#include "kit/graphics/Image.h"

namespace kit {

// Scaling that gives the very bytes Cairo's drawing gives, made without Cairo where that can
// be done exactly and cheaply. Any thread may call these.

// `image` drawn into a fresh width × height BGRX bitmap as BitmapContext::drawImage draws it
// over the whole bitmap (bilinear filter, edges padded), byte for byte, the fourth byte
// included. Made directly when the image is opaque BGRX without other representations and
// exactly k times width × height in both directions, k a whole number of at least 2: each
// pixel is then one source pixel (odd k) or the mean of a 2×2 block truncated (even k).
// Null in every other case, for even k on a processor without AVX2 (Cairo's own vector code
// is faster there than the scalar code), and where Cairo here is found to round otherwise
// (it is checked once a process for each k): the caller then draws with Cairo.
ImageRef scaleDownByWholeFactor(const Image&, int width, int height);

// Test and bench switch. Portable leaves out the code written for particular processors, as
// a processor without it does (even k is then left to Cairo); Scalar makes even k with the
// scalar code, which is otherwise only used for the ends of rows.
enum class ScalingCode { Best, Portable, Scalar };
void setScalingCodeForTesting(ScalingCode);

}
