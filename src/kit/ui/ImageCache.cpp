#include "kit/ui/ImageCache.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/imageio/ImageDecoder.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

namespace {

std::mutex cacheMutex;
std::map<std::string, ImageRef, std::less<>> cache; // by name as asked; guarded by cacheMutex; null for a miss
std::map<std::filesystem::path, ImageRef> byPath; // so that "x" and "x.png" share one image; guarded

bool hasExtension(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()
        && name.find('/', dot) == std::string_view::npos;
}

// The sharper pictures of an image for screens of scale 2 and 3: "<name>@2x.<ext>" and
// "<name>@3x.<ext>", each exactly that many times the 1× picture's size. A missing one is
// no error (drawing then uses the next best); a wrong size is left out with a log line.
std::vector<std::pair<int, ImageRef>> loadRepresentations(
    Bundle& bundle, const std::string& name, const std::string& extension, const Image& base)
{
    std::vector<std::pair<int, ImageRef>> out;
    for (int scale : { 2, 3 }) {
        std::string file = name + "@" + std::to_string(scale) + "x" + extension;
        auto path = bundle.pathForResource(file, "");
        if (!path)
            continue;
        auto decoded = decodeImageFile(*path);
        if (!decoded) {
            logf("imageNamed: cannot load \"%s\": %s", file.c_str(), decoded.error().c_str());
            continue;
        }
        const Image& picture = **decoded;
        if (picture.width() != base.width() * scale || picture.height() != base.height() * scale) {
            logf("imageNamed: \"%s\" is %d × %d, not %d × %d; drawn from the 1× picture instead", file.c_str(),
                picture.width(), picture.height(), base.width() * scale, base.height() * scale);
            continue;
        }
        out.emplace_back(scale, *decoded);
    }
    return out;
}

// Called with cacheMutex held.
ImageRef load(std::string_view name)
{
    Bundle& bundle = Bundle::mainBundle();
    std::optional<std::filesystem::path> path;
    std::string resourceName(name);
    if (hasExtension(name)) {
        path = bundle.pathForResource(name, "");
        resourceName = std::string(name.substr(0, name.rfind('.')));
    } else {
        path = bundle.pathForResource(name, "png");
        if (!path)
            path = bundle.pathForResource(name, "jpg");
    }
    if (!path) {
        logf("imageNamed: no image resource \"%.*s\"", int(name.size()), name.data());
        return nullptr;
    }
    if (auto it = byPath.find(*path); it != byPath.end())
        return it->second;
    auto decoded = decodeImageFile(*path);
    if (!decoded) {
        logf("imageNamed: cannot load \"%.*s\": %s", int(name.size()), name.data(), decoded.error().c_str());
        return nullptr;
    }
    ImageRef image = (*decoded)->withResourceName(resourceName);
    auto representations = loadRepresentations(bundle, resourceName, path->extension().string(), *image);
    if (!representations.empty())
        image = image->withRepresentations(std::move(representations));
    byPath.emplace(*path, image);
    return image;
}

}

ImageRef imageNamed(std::string_view name)
{
    if (name.empty())
        return nullptr;
    std::lock_guard lock(cacheMutex);
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    ImageRef image = load(name);
    cache.emplace(std::string(name), image);
    return image;
}

void clearImageCache()
{
    std::lock_guard lock(cacheMutex);
    cache.clear();
    byPath.clear();
}

}
