#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <string>

namespace lumivane {

// Opens a URI (http, https, mailto, or a file:// URI of a folder) with the desktop's
// default application for it: the desktop's own associations, or the OpenURI portal when
// the program runs sandboxed. The URI is handed over as one value; no shell or command line
// is involved. An error says why nothing opens it (no application is registered for it, or
// the one registered cannot be started). Main thread.
kit::Result<void> openWithDefaultApplication(const std::string& uri);

// The file:// URI of an absolute path, with the characters a URI cannot hold escaped.
std::string fileURIForPath(const std::filesystem::path&);

}
