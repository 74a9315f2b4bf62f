#include "kit/ui/ImageCache.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/imageio/ImageDecoder.h"

#include <map>
#include <mutex>
#include <string>

namespace kit {

namespace {

std::mutex cacheMutex;
std::map<std::string, ImageRef, std::less<>> cache; // guarded by cacheMutex; null for a miss

bool hasExtension(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size() && name.find('/', dot) == std::string_view::npos;
}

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
    auto decoded = decodeImageFile(*path);
    if (!decoded) {
        logf("imageNamed: cannot load \"%.*s\": %s", int(name.size()), name.data(), decoded.error().c_str());
        return nullptr;
    }
    return (*decoded)->withResourceName(std::move(resourceName));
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
}

}
