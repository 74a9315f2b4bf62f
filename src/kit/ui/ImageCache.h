#pragma once

#include "kit/graphics/Image.h"

#include <string_view>

namespace kit {

// Images from the main bundle's resources by name, loaded once and then shared. `name` is
// a resource name ("db_delete": "db_delete.png", else "db_delete.jpg") or a file name with
// its extension ("db_delete.png"). The image carries the name, without extension, as its
// resourceName. A missing or undecodable resource gives null and one debug log line; the
// miss is remembered too. Sharper pictures for scale 2 and 3 screens, "db_delete@2x.png"
// and "db_delete@3x.png" beside it, become the image's representations: its size stays
// that of the 1× picture in points, and drawing picks the picture for the screen's
// pixels. Thread-safe.
ImageRef imageNamed(std::string_view name);

// Forgets every cached image and miss (memory warnings, tests that change resources).
void clearImageCache();

}
