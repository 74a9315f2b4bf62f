#pragma once

namespace lumivane {

// The two builds of the program differ only where the design names the older platform's
// behaviour. One set of libraries serves both: `lumivane2` sets the older generation at
// start-up, and tests switch it to exercise both.
enum class PlatformGeneration { Reference, Older };

PlatformGeneration platformGeneration();
void setPlatformGeneration(PlatformGeneration);
inline bool isOlderPlatform()
{
    return platformGeneration() == PlatformGeneration::Older;
}

}
