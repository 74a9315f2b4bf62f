#include "app/shell/VideoDevices.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace {

// "video12" → 12; -1 for anything else.
int videoNumber(const std::string& fileName)
{
    if (!fileName.starts_with("video") || fileName.size() == 5 || fileName.size() > 9)
        return -1;
    int number = 0;
    for (char c : fileName.substr(5)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

}

std::vector<VideoDevice> listVideoDevices(const std::filesystem::path& devRoot, const std::filesystem::path& sysRoot)
{
    std::vector<std::pair<int, VideoDevice>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(devRoot, error)) {
        std::string fileName = entry.path().filename().string();
        int number = videoNumber(fileName);
        if (number < 0)
            continue;
        VideoDevice device { entry.path().string(), {} };
        std::ifstream nameFile(sysRoot / fileName / "name");
        std::getline(nameFile, device.name);
        found.emplace_back(number, std::move(device));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VideoDevice> devices;
    for (auto& [number, device] : found)
        devices.push_back(std::move(device));
    return devices;
}

std::string videoDeviceListText(const std::vector<VideoDevice>& devices)
{
    if (devices.empty())
        return "No video devices found (the synthetic camera is available with --camera synthetic).\n";
    std::string text;
    for (const auto& device : devices)
        text += device.path + (device.name.empty() ? "" : ": " + device.name) + "\n";
    return text;
}
