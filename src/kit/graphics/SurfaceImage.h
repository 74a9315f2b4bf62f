#pragma once

#include "kit/graphics/Image.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

// Conversions between images and cairo image surfaces, for code that renders with cairo
// directly (the compositor's screenshots, PNG files).

// A copy of an image surface's pixels: RGB24 gives an opaque BGRX image, ARGB32 a BGRX
// image with (premultiplied) alpha, or an opaque one when every pixel is opaque. Null for
// other formats or a surface in an error state. The surface is flushed first.
ImageRef imageFromSurface(cairo_surface_t*);

// A cairo image surface showing the image, for use as a source only. It reads the image's
// own pixels where cairo can (BGRX with 4-byte aligned rows) and a converted copy
// otherwise (gray becomes RGB24). The image must outlive the surface; finish the surface
// before the image goes. Null when cairo cannot make it. The caller destroys it.
cairo_surface_t* surfaceForImage(const Image&);

}
