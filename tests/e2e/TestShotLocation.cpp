// The location in force when a shot is saved goes into its GPS tags.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

// A fixed position reaches the picture's GPS tags as unsigned degrees with their reference
// letters; with location services off there are no GPS tags at all.
TEST(ShotFiles, LocationGoesIntoTheGpsTagsOnlyWhenServicesAreOn)
{
    const std::string script = std::string(untilReady) + CameraSession::tapShutter() + "wait 0.5\nwait-saved\nquit\n";
    CameraSession located, unlocated;
    ASSERT_EQ(located.run(script, { "--location", "-33.9,151.2" }).status, 0);
    ASSERT_EQ(unlocated.run(script, { "--no-location" }).status, 0);

    ASSERT_TRUE(fs::exists(located.image(1)));
    EXPECT_EQ(exifComplaint(located.image(1)), "");
    auto tags = exifTags(located.image(1));
    ASSERT_TRUE(tags.contains("EXIF:GPSLatitude")) << tags.dump(1);
    EXPECT_NEAR(tags["EXIF:GPSLatitude"].get<double>(), 33.9, 1e-5);
    EXPECT_NEAR(tags["EXIF:GPSLongitude"].get<double>(), 151.2, 1e-5);
    EXPECT_EQ(tags.value("EXIF:GPSLatitudeRef", ""), "S");
    EXPECT_EQ(tags.value("EXIF:GPSLongitudeRef", ""), "E");

    ASSERT_TRUE(fs::exists(unlocated.image(1)));
    auto unlocatedTags = exifTags(unlocated.image(1));
    for (const auto& [key, value] : unlocatedTags.items())
        EXPECT_FALSE(key.find("GPS") != std::string::npos) << key << " = " << value;
}

// Without a fixed position the script's fixes are the service's: a shot before the first fix
// carries no position, a shot after it carries that fix, and a failure afterwards keeps it.
// The position is the one in force when the processing thread writes the picture, so each
// shot is saved before the next change of the fix.
TEST(ShotFiles, ShotsCarryTheLatestGoodFix)
{
    CameraSession session;
    auto run = session.run(std::string(untilReady) + CameraSession::tapShutter()
        + "wait 0.5\nwait-saved\nlocation 51.5 -0.125 10\n" + CameraSession::tapShutter()
        + "wait 0.5\nwait-saved\nlocation-fail\n" + CameraSession::tapShutter() + "wait 0.5\nwait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    ASSERT_EQ(session.shots(), (std::vector<int> { 1, 2, 3 })) << run.log;
    auto first = exifTags(session.image(1));
    EXPECT_FALSE(first.contains("EXIF:GPSLatitude")) << first.dump(1);
    for (int number : { 2, 3 }) {
        SCOPED_TRACE("shot " + std::to_string(number));
        EXPECT_EQ(exifComplaint(session.image(number)), "");
        auto tags = exifTags(session.image(number));
        ASSERT_TRUE(tags.contains("EXIF:GPSLatitude")) << tags.dump(1);
        EXPECT_NEAR(tags["EXIF:GPSLatitude"].get<double>(), 51.5, 1e-5);
        EXPECT_NEAR(tags["EXIF:GPSLongitude"].get<double>(), 0.125, 1e-5);
        EXPECT_EQ(tags.value("EXIF:GPSLatitudeRef", ""), "N");
        EXPECT_EQ(tags.value("EXIF:GPSLongitudeRef", ""), "W");
    }
}

}
