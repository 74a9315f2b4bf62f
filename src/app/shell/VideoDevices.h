#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct VideoDevice {
    std::string path; // /dev/videoN
    std::string name; // the driver's card name, empty when unknown
};

// The video devices of the machine, by number. `devRoot` and `sysRoot` are for tests.
// FIXME: formats and sizes come with the V4L2 camera source; for now only the names.
std::vector<VideoDevice> listVideoDevices(const std::filesystem::path& devRoot = "/dev",
    const std::filesystem::path& sysRoot = "/sys/class/video4linux");

// The --list-cameras text: one line a device, or a line saying there is none.
std::string videoDeviceListText(const std::vector<VideoDevice>&);
