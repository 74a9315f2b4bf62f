#include "platform/PlatformGeneration.h"

#include <atomic>

namespace lumivane {

namespace {
std::atomic<PlatformGeneration> generation { PlatformGeneration::Reference };
}

PlatformGeneration platformGeneration()
{
    return generation.load(std::memory_order_relaxed);
}

void setPlatformGeneration(PlatformGeneration g)
{
    generation.store(g, std::memory_order_relaxed);
}

}
