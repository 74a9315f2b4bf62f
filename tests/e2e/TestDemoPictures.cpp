// The README's picture-taking demo (resources/demo-pictures.lvs) plays to its end with any
// settings and leaves the shots it announces.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

TEST(DemoPictures, TakesItsShotsWithDefaultAndWithBurstTimerSepiaSettings)
{
    const std::string demo = readWholeFile(fs::path(LUMIVANE_SOURCE_DIR) / "resources/demo-pictures.lvs");
    ASSERT_FALSE(demo.empty());
    CameraSession plain, burst;
    burst.writeSettings({ { "BurstMode", 1 }, { "TimerMode", 1 }, { "ColorMode", 2 } });
    auto plainRun = plain.start(demo);
    auto burstRun = burst.start(demo);
    auto plainResult = plain.finish(*plainRun);
    auto burstResult = burst.finish(*burstRun);
    ASSERT_EQ(plainResult.status, 0) << plainResult.standardError;
    ASSERT_EQ(burstResult.status, 0) << burstResult.standardError;

    // Four presses: a tap, the volume key, a tap with a position fix, a zoomed tap.
    struct Expected {
        const CameraSession& session;
        int perPress;
    };
    for (const auto& [session, perPress] : { Expected { plain, 1 }, Expected { burst, 3 } }) {
        SCOPED_TRACE(perPress == 1 ? "default settings" : "burst, timer and sepia");
        const auto shots = session.shots();
        ASSERT_EQ(int(shots.size()), 4 * perPress) << readWholeFile(session.logFile());
        for (int number : shots) {
            EXPECT_EQ(jpegComplaint(session.image(number)), "") << "shot " << number;
            EXPECT_EQ(exifComplaint(session.image(number)), "") << "shot " << number;
            EXPECT_EQ(jpegComplaint(session.thumbnail(number)), "") << "shot " << number;
        }
        const int volumeShot = perPress + 1, locatedShot = 2 * perPress + 1, zoomedShot = 3 * perPress + 1;
        EXPECT_EQ(exifTags(session.image(volumeShot)).value("EXIF:Orientation", -1), 1);
        auto located = exifTags(session.image(locatedShot));
        EXPECT_NEAR(located.value("EXIF:GPSLatitude", 0.0), 35.6586, 1e-4);
        EXPECT_EQ(located.value("EXIF:GPSLongitudeRef", ""), "E");
        EXPECT_FALSE(exifTags(session.image(1)).contains("EXIF:GPSLatitude"));
        auto tree = json::parse(readWholeFile(session.file("demo-pictures.json")), nullptr, false);
        auto zoom = shownZoom(tree);
        ASSERT_TRUE(zoom);
        EXPECT_GT(*zoom, 1.3);
        EXPECT_TRUE(fs::exists(session.image(zoomedShot)));
        auto size = testing_support::pngSize(session.file("demo-pictures.png"));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->first, 320u);
        EXPECT_EQ(size->second, 480u);
    }
    // Sepia: the demo's pictures are toned, red over green over blue.
    auto toned = decodeFile(burst.image(1));
    ASSERT_TRUE(toned);
    RGB average = meanColour(*toned, { 0, 0, 1600, 1200 });
    EXPECT_GT(average.r, average.g);
    EXPECT_GT(average.g, average.b);
}

}
