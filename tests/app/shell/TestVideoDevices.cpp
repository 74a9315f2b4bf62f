#include "app/shell/VideoDevices.h"

#include "kit/presenters/ProgramProcess.h"

#include <gtest/gtest.h>

using testing_support::TemporaryFolder;
using testing_support::writeWholeFile;

namespace {

TEST(VideoDevices, ListsVideoNodesByNumberWithTheirNames)
{
    TemporaryFolder folder;
    auto dev = folder / "dev";
    auto sys = folder / "sys";
    std::filesystem::create_directories(dev);
    for (const char* name : { "video10", "video2", "video0", "videoX", "video", "vbi0", "null" })
        writeWholeFile(dev / name, "");
    std::filesystem::create_directories(sys / "video0");
    writeWholeFile(sys / "video0" / "name", "Integrated Camera\n");
    std::filesystem::create_directories(sys / "video10");
    writeWholeFile(sys / "video10" / "name", "Loopback\n");

    auto devices = listVideoDevices(dev, sys);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].path, (dev / "video0").string());
    EXPECT_EQ(devices[0].name, "Integrated Camera");
    EXPECT_EQ(devices[1].path, (dev / "video2").string());
    EXPECT_EQ(devices[1].name, "");
    EXPECT_EQ(devices[2].path, (dev / "video10").string());
    EXPECT_EQ(videoDeviceListText(devices),
        (dev / "video0").string() + ": Integrated Camera\n" + (dev / "video2").string() + "\n" + (dev / "video10").string() + ": Loopback\n");
}

TEST(VideoDevices, NoDevicesIsSaidPlainly)
{
    TemporaryFolder folder;
    EXPECT_TRUE(listVideoDevices(folder / "missing", folder / "missing").empty());
    EXPECT_NE(videoDeviceListText({}).find("No video devices"), std::string::npos);
}

}
