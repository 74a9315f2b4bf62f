// The demo a headless run without a script plays (resources/demo.lvs), run as the README's
// run command runs it: no script, no settings folder, the user's own configuration home.
// It takes a single shot, a burst, a sepia shot, a self-timer shot, a zoomed shot and a
// volume-key shot, and leaves the user's saved options as they were.

#include "e2e/CameraSession.h"

using namespace e2e;

namespace {

TEST(BuiltInDemo, TakesEachKindOfShotAndLeavesTheSavedOptionsAlone)
{
    TemporaryFolder folder;
    const fs::path config = folder / "config", temporary = folder / "tmp", media = folder / "media";
    fs::create_directories(config / "lumivane");
    fs::create_directories(temporary);
    // The user's own choice: negative pictures, burst on. The demo must neither follow nor change it.
    const std::string saved = "{\n  \"BurstMode\": 1,\n  \"ColorMode\": 3\n}\n";
    writeWholeFile(config / "lumivane" / "lumivane.json", saved);

    ChildProcess child(programFor(Build::Reference),
        { { "--headless", "--camera", "synthetic", "--media", media.string(), "--log", (folder / "log.txt").string() },
            { { "HOME", folder.path().string() }, { "XDG_CONFIG_HOME", config.string() },
                { "XDG_STATE_HOME", (folder / "state").string() }, { "TMPDIR", temporary.string() },
                { "LUMIVANE_DEMO_OUTPUT", (folder / "demo.png").string() } },
            { "DISPLAY", "WAYLAND_DISPLAY" }, folder.path(), folder.path() });
    ASSERT_TRUE(child.started());
    auto status = child.wait(120s);
    ASSERT_TRUE(status) << "the demo did not end";
    ASSERT_EQ(*status, 0) << child.standardError();
    const fs::path shots = media / "DCIM/100APPLE";
    EXPECT_NE(child.standardOutput().find("Pictures saved in " + shots.string()), std::string::npos)
        << child.standardOutput();

    // 1 single, 2–4 the burst, 5 sepia, 6 after the timer, 7 zoomed, 8 the volume key.
    auto image = [&](int number) { return shots / CameraSession::name(number, ".JPG"); };
    for (int number = 1; number <= 8; ++number) {
        ASSERT_TRUE(fs::exists(image(number))) << "shot " << number << "\n" << readWholeFile(folder / "log.txt");
        EXPECT_EQ(jpegComplaint(image(number)), "") << "shot " << number;
        EXPECT_EQ(exifComplaint(image(number)), "") << "shot " << number;
        EXPECT_EQ(exifTags(image(number)).value("EXIF:Orientation", -1), 1) << "upright as the camera delivered it";
    }
    EXPECT_FALSE(fs::exists(image(9)));
    // The three pictures of the burst are three moments, not one frame three times.
    EXPECT_NE(readBytes(image(2)), readBytes(image(3)));
    EXPECT_NE(readBytes(image(3)), readBytes(image(4)));

    auto first = decodeFile(image(1));
    auto sepia = decodeFile(image(5));
    ASSERT_TRUE(first && sepia);
    RGB red = meanColour(*first, { 120, 120, 280, 260 }); // inside the scene's red square
    EXPECT_GT(red.r, 200) << "full colour, not the user's negative: " << red;
    EXPECT_LT(red.g, 60) << red;
    RGB toned = meanColour(*sepia, { 0, 0, 1600, 1200 });
    EXPECT_GT(toned.r, toned.g);
    EXPECT_GT(toned.g, toned.b);

    auto tree = json::parse(readWholeFile(folder / "demo.json"), nullptr, false);
    auto zoom = shownZoom(tree);
    ASSERT_TRUE(zoom);
    EXPECT_NEAR(*zoom, 1.87, 0.01);

    EXPECT_EQ(readWholeFile(config / "lumivane" / "lumivane.json"), saved);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the demo's settings folder is removed";
}

}
