// Presses that could not become a saved picture: a camera roll that cannot be written, a
// write refused later, a full roll, no camera. Each is refused or told, never lost without
// a sign. The runs use the real clock, as a person at the program would.

#include "e2e/CameraSession.h"
#include "kit/imageio/ImageDecoder.h"

using namespace e2e;

namespace {

// The saving indicator as the dump shows it.
struct Indicator {
    double alpha { -1 };
    bool hidden { true };
    std::vector<double> colour;
};

Indicator indicatorIn(const fs::path& dump)
{
    auto tree = json::parse(readWholeFile(dump), nullptr, false);
    Indicator indicator;
    if (tree.is_discarded())
        return indicator;
    auto views = findViews(tree, "GlowingCircleView");
    if (views.empty())
        return indicator;
    const json& view = *views.front().view;
    indicator.alpha = view.value("alpha", -1.0);
    indicator.hidden = view.value("hidden", true);
    if (view.contains("onColor"))
        indicator.colour = view["onColor"].get<std::vector<double>>();
    return indicator;
}

const std::vector<double> red { 1, 0, 0, 1 };
const std::vector<double> orange { 1, 0.5, 0, 1 };

// Every line of standard error that starts with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix))
            found.push_back(line);
    }
    return found;
}

std::vector<fs::path> filesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    return files;
}

TEST(RefusedPresses, AnUnwritableRollIsToldOnceAtStartAndTakesNoPicture)
{
    struct Case {
        const char* name;
        std::string media; // relative to the session's folder unless absolute
        std::string blocker; // a regular file the session puts there first
    };
    // Forms that stop the superuser too: a regular file in the path, a mount that makes no folders.
    const Case cases[] = {
        { "media under a regular file", "blocker/media", "blocker" },
        { "a regular file for DCIM", "media", "media/DCIM" },
        { "a pseudo file system", "/proc/lumivane-camera-roll", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraSession session;
        if (!c.blocker.empty()) {
            fs::create_directories(session.file(c.blocker).parent_path());
            writeWholeFile(session.file(c.blocker), "in the way");
        }
        const fs::path media = c.media.starts_with("/") ? fs::path(c.media) : session.file(c.media);
        auto run = session.run(std::string(untilReady) + CameraSession::tapShutter() + "wait 1\n"
                + CameraSession::tapShutter() + "wait 1\nwait-saved\ndump refused.json\nquit\n",
            { "--media", media.string() });
        ASSERT_EQ(run.status, 0) << run.standardError;

        auto told = linesStartingWith(run.standardError, "pictures cannot be saved in ");
        ASSERT_EQ(told.size(), 1u) << run.standardError;
        EXPECT_TRUE(told[0].starts_with("pictures cannot be saved in " + media.string() + ": ")) << told[0];
        EXPECT_GT(told[0].size(), ("pictures cannot be saved in " + media.string() + ": ").size()) << "a reason";
        EXPECT_NE(run.log.find("Pictures cannot be saved: picture refused"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("Processing data"), std::string::npos) << "no shot was taken";
        if (!c.blocker.empty()) {
            EXPECT_EQ(readWholeFile(session.file(c.blocker)), "in the way");
            for (const auto& file : filesBelow(session.media()))
                EXPECT_EQ(file, session.file(c.blocker)) << "nothing is written";
        }

        Indicator indicator = indicatorIn(session.file("refused.json"));
        EXPECT_EQ(indicator.alpha, 1.0);
        EXPECT_FALSE(indicator.hidden);
        EXPECT_EQ(indicator.colour, red);
    }
}

// The image file refused by the file system once the run is under way (a file-size limit
// stands in for a full disk): the shot keeps no thumbnail, the poster is the earlier one,
// the indicator turns red and standard error says why.
TEST(RefusedPresses, AnImageThatCannotBeWrittenLeavesNoThumbnailAndKeepsThePoster)
{
    for (Build build : { Build::Reference, Build::Older }) {
        SCOPED_TRACE(build == Build::Older ? "older" : "reference");
        CameraSession session;
        fs::create_directories(session.poster().parent_path());
        writeWholeFile(session.poster(), "the poster of an earlier shot");

        // Files of up to 64 KB: the thumbnail, the settings, the dump and the log fit; the
        // image does not. The limit's signal is ignored, so a longer write fails instead of
        // killing the program.
        std::vector<std::string> arguments { "-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\"",
            programFor(build).string() };
        auto programArguments = session.arguments_(session.file("script.lvs"));
        arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
        arguments.push_back("--realtime");
        writeWholeFile(session.file("script.lvs"),
            std::string(untilReady) + CameraSession::tapShutter()
                + "wait 1\nwait-saved\nwait 0.3\ndump failed.json\nquit\n");
        ChildProcess child("/bin/sh", session.childOptions(arguments));
        ASSERT_TRUE(child.started());
        RunResult run = session.finish(child);
        ASSERT_EQ(run.status, 0) << run.standardError;

        EXPECT_TRUE(session.shots().empty()) << run.log;
        EXPECT_FALSE(fs::exists(session.thumbnail(1, build))) << "the shot's thumbnail was left behind";
        EXPECT_EQ(readWholeFile(session.poster()), "the poster of an earlier shot");
        for (const auto& file : filesBelow(session.media() / "DCIM"))
            EXPECT_EQ(file, session.poster()) << "left behind";

        auto told = linesStartingWith(
            run.standardError, "pictures cannot be saved in " + session.media().string() + ": ");
        ASSERT_EQ(told.size(), 1u) << run.standardError;
        EXPECT_NE(told[0].find("IMG_0001.JPG"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("File too large"), std::string::npos) << told[0];
        EXPECT_NE(run.log.find("shot 1 not saved"), std::string::npos);

        Indicator indicator = indicatorIn(session.file("failed.json"));
        EXPECT_EQ(indicator.alpha, 1.0);
        EXPECT_EQ(indicator.colour, red);
    }
}

// Every shot folder full: presses are refused and the indicator shows it in its own colour.
TEST(RefusedPresses, AFullRollShowsTheIndicatorInItsOwnColour)
{
    CameraSession session;
    for (int folder = 100; folder <= 999; ++folder) {
        fs::path shotFolder = session.media() / "DCIM" / (std::to_string(folder) + "APPLE");
        fs::create_directories(shotFolder);
        writeWholeFile(shotFolder / "IMG_8998.JPG", "");
    }
    // On virtual time, so that the press comes after the scan of the 900 folders however long it takes.
    auto run = session.run(std::string(untilReady) + CameraSession::tapShutter() + "wait 1\ndump full.json\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_NE(run.log.find("Camera roll full"), std::string::npos) << run.log;
    EXPECT_EQ(linesStartingWith(
                  run.standardError, "pictures cannot be saved in " + session.media().string() + ": every shot folder")
                  .size(),
        1u)
        << run.standardError;
    EXPECT_FALSE(fs::exists(session.media() / "DCIM" / "1000APPLE"));
    Indicator indicator = indicatorIn(session.file("full.json"));
    EXPECT_EQ(indicator.alpha, 1.0);
    EXPECT_FALSE(indicator.hidden);
    EXPECT_EQ(indicator.colour, orange);
    EXPECT_NE(indicator.colour, red) << "the memory warning's colour";
}

// A camera that cannot be opened: the presses are refused (not lost, so that a later one
// would not wait forever), and the camera page says what to do.
TEST(RefusedPresses, WithoutACameraPressesAreRefusedAndThePageSaysHowToChooseOne)
{
    CameraSession session;
    std::string script = std::string(untilReady) + CameraSession::tapShutter() + "wait 1\n"
        + CameraSession::tapShutter()
        + "volume up\nwait 1\nwait-saved\ndump nocamera.json\nscreenshot nocamera.png\nquit\n";
    auto run = session.run(script, { "--realtime", "--camera", "folder:/nonexistent" });
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("/nonexistent"), std::string::npos) << run.standardError;

    size_t refusals = 0;
    for (size_t at = run.log.find("No camera: picture refused"); at != std::string::npos;
         at = run.log.find("No camera: picture refused", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 3u) << run.log;
    EXPECT_FALSE(fs::exists(session.shotFolder() / "IMG_0001.JPG"));

    auto tree = json::parse(readWholeFile(session.file("nocamera.json")), nullptr, false);
    ASSERT_FALSE(tree.is_discarded());
    std::vector<std::string> texts;
    for (const auto& label : findViews(tree, "UILabel")) {
        if (!label.view->value("hidden", false) && label.windowFrame.minY() >= 53 && label.windowFrame.maxY() <= 480)
            texts.push_back(label.view->value("text", ""));
    }
    auto shows = [&](const std::string& fragment) {
        return std::any_of(
            texts.begin(), texts.end(), [&](const std::string& t) { return t.find(fragment) != std::string::npos; });
    };
    EXPECT_TRUE(shows("No camera found"));
    EXPECT_TRUE(shows("--camera"));
    EXPECT_TRUE(shows("--list-cameras"));

    // The message is drawn, white on the page, where the picture would be.
    auto image = kit::decodeImageFile(session.file("nocamera.png"));
    ASSERT_TRUE(image.ok());
    long bright = 0;
    for (int y = 100; y < 300; ++y) {
        const uint8_t* row = (*image)->row(y);
        for (int x = 0; x < (*image)->width(); ++x)
            bright += row[x * 4] > 180 && row[x * 4 + 1] > 180 && row[x * 4 + 2] > 180;
    }
    EXPECT_GT(bright, 500) << "no text in the camera area";
}

}
