// A press of the shutter, played by a script on the synthetic camera, leaves a picture, its
// thumbnail and the poster image in the camera roll; what those files hold follows the
// options in force: colour mode, picture size, device orientation, auto-rotation and the
// location.

#include "e2e/CameraSession.h"

#include <functional>

using namespace e2e;

namespace {

struct ColourCase {
    const char* name;
    int colorMode;
    int imageSize;
};

std::ostream& operator<<(std::ostream& out, const ColourCase& c)
{
    return out << c.name;
}

// The flat colours of the scene's three areas and what each mode makes of them.
constexpr RGB red { 255, 0, 0 }, green { 0, 255, 0 }, blue { 0, 0, 255 };

RGB sepiaOf(RGB c)
{
    return { std::min(255.0, 0.393 * c.r + 0.769 * c.g + 0.189 * c.b),
        std::min(255.0, 0.349 * c.r + 0.686 * c.g + 0.168 * c.b),
        std::min(255.0, 0.272 * c.r + 0.534 * c.g + 0.131 * c.b) };
}

RGB negativeOf(RGB c)
{
    return { 255 - c.r, 255 - c.g, 255 - c.b };
}

RGB accentGrayOf(RGB c)
{
    double y = std::floor((66 * c.r + 129 * c.g + 25 * c.b + 128) / 256);
    return { y, y, y };
}

void expectColourNear(const RGB& actual, const RGB& expected, const char* area, double tolerance = 12)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance) << area << " is " << actual << ", expected " << expected;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << area << " is " << actual << ", expected " << expected;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << area << " is " << actual << ", expected " << expected;
}

std::pair<int, int> sizeFor(int imageSize)
{
    switch (imageSize) {
    case 0:
        return { 1600, 1200 };
    case 1:
        return { 1280, 960 };
    default:
        return { 960, 720 };
    }
}

// Checks that a picture, its thumbnail and the poster are whole, valid files of the right
// shape.
void expectValidShot(
    const CameraSession& session, int number, int width, int height, int components, int exifOrientation)
{
    const auto image = session.image(number);
    ASSERT_TRUE(fs::exists(image)) << image;
    EXPECT_EQ(jpegComplaint(image), "");
    EXPECT_EQ(exifComplaint(image), "");
    auto header = kit::readJpegHeader(readBytes(image));
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->width, width);
    EXPECT_EQ(header->height, height);
    EXPECT_EQ(header->components, components);
    auto tags = exifTags(image);
    EXPECT_EQ(tags.value("EXIF:Orientation", -1), exifOrientation) << tags.dump();
    EXPECT_EQ(tags.value("EXIF:ExifImageWidth", -1), width);
    EXPECT_EQ(tags.value("EXIF:ExifImageHeight", -1), height);

    const auto thumbnail = session.thumbnail(number);
    ASSERT_TRUE(fs::exists(thumbnail)) << thumbnail;
    EXPECT_EQ(jpegComplaint(thumbnail), "");
    auto thumbnailHeader = kit::readJpegHeader(readBytes(thumbnail));
    ASSERT_TRUE(thumbnailHeader) << thumbnailHeader.error();
    EXPECT_EQ(thumbnailHeader->width, 75);
    EXPECT_EQ(thumbnailHeader->height, 75);
    EXPECT_EQ(thumbnailHeader->components, components);
}

// The poster image is the newest shot's thumbnail: another name of that file, where the
// file system has hard links (the test's folders are on one file system); the earlier
// thumbnails are files of their own.
void expectPosterIsThumbnailOf(const CameraSession& session, int number)
{
    ASSERT_TRUE(fs::exists(session.poster()));
    EXPECT_TRUE(readWholeFile(session.poster()) == readWholeFile(session.thumbnail(number)))
        << "the poster is not the thumbnail of shot " << number;
    EXPECT_TRUE(fs::equivalent(session.poster(), session.thumbnail(number)));
    for (int earlier = 1; earlier < number; ++earlier)
        EXPECT_FALSE(fs::equivalent(session.poster(), session.thumbnail(earlier))) << "shot " << earlier;
}

// Thumbnail pixels (75 × 75, drawn unturned in landscape left) of the scene's flat areas.
constexpr kit::Rect thumbnailRed { 2, 10, 5, 12 }, thumbnailGreen { 18, 9, 13, 13 }, thumbnailBlue { 44, 9, 13, 13 };

class EveryColourMode : public testing::TestWithParam<ColourCase> { };

// One shot per colour mode, each at a different size, in landscape left so that neither file
// is turned; the flat areas of the scene come out as the mode makes them.
TEST_P(EveryColourMode, WritesTheModesPictureAtTheChosenSize)
{
    const auto& row = GetParam();
    CameraSession session;
    session.writeSettings({ { "ColorMode", row.colorMode }, { "ImageSize", row.imageSize } });
    auto run = session.run(
        std::string(untilReady) + "orientation 3\n" + CameraSession::tapShutter() + "wait 0.5\nwait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError << run.log;
    EXPECT_EQ(session.shots(), std::vector<int> { 1 }) << run.log;

    auto [width, height] = sizeFor(row.imageSize);
    const bool gray = row.colorMode == 1;
    expectValidShot(session, 1, width, height, gray ? 1 : 3, 1);
    expectPosterIsThumbnailOf(session, 1);

    auto image = decodeFile(session.image(1));
    auto thumbnail = decodeFile(session.thumbnail(1));
    ASSERT_TRUE(image && thumbnail);
    RGB r = meanColour(*image, redArea), g = meanColour(*image, greenArea), b = meanColour(*image, blueArea);
    RGB tr = meanPixels(*thumbnail, thumbnailRed), tg = meanPixels(*thumbnail, thumbnailGreen),
        tb = meanPixels(*thumbnail, thumbnailBlue);
    // The thumbnail is small and coarsely coded: its areas are judged loosely.
    constexpr double loose = 40;
    auto expectAreas = [&](RGB redResult, RGB greenResult, RGB blueResult, bool picture) {
        if (picture) {
            expectColourNear(r, redResult, "red area");
            expectColourNear(g, greenResult, "green area");
            expectColourNear(b, blueResult, "blue area");
        }
        expectColourNear(tr, redResult, "thumbnail's red area", loose);
        expectColourNear(tg, greenResult, "thumbnail's green area", loose);
        expectColourNear(tb, blueResult, "thumbnail's blue area", loose);
    };
    switch (row.colorMode) {
    case 0:
        expectAreas(red, green, blue, true);
        break;
    case 1:
        for (const auto& [area, name] : { std::pair { r, "red" }, { g, "green" }, { b, "blue" },
                 { tr, "thumbnail red" }, { tg, "thumbnail green" }, { tb, "thumbnail blue" } })
            EXPECT_TRUE(isGrayish(area, 2)) << name << " area " << area;
        // Luminance: green is the brightest primary, blue the darkest.
        EXPECT_GT(g.g, r.g + 30) << "green " << g << " red " << r;
        EXPECT_GT(r.g, b.g + 20) << "red " << r << " blue " << b;
        break;
    case 2:
        expectAreas(sepiaOf(red), sepiaOf(green), sepiaOf(blue), true);
        break;
    case 3:
        expectAreas(negativeOf(red), negativeOf(green), negativeOf(blue), true);
        break;
    // The accent's neighbours are those of the rows around, in the picture as in the thumbnail.
    case 4:
        expectAreas(red, accentGrayOf(green), accentGrayOf(blue), true);
        break;
    case 5:
        expectAreas(accentGrayOf(red), green, accentGrayOf(blue), true);
        break;
    case 6:
        expectAreas(accentGrayOf(red), accentGrayOf(green), blue, true);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(ShotFiles, EveryColourMode,
    testing::Values(ColourCase { "FullColourLarge", 0, 0 }, ColourCase { "GrayscaleMedium", 1, 1 },
        ColourCase { "SepiaSmall", 2, 2 }, ColourCase { "NegativeLarge", 3, 0 }, ColourCase { "RedAccentMedium", 4, 1 },
        ColourCase { "GreenAccentSmall", 5, 2 }, ColourCase { "BlueAccentLarge", 6, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

// The colour accent as the camera applies it, on packed BGRX pixels: a pixel keeps its colour
// when its colour dominates the weighted neighbourhood of the rows around it, else it turns
// gray.
kit::ImageRef accentOf(const kit::Image& image, int colour)
{
    const long n = long(image.byteLength() / 4), s = image.bytesPerRow() / 4;
    const uint8_t* in = image.data();
    std::vector<uint8_t> out(image.byteLength());
    for (long k = 0; k < n; ++k) {
        const uint8_t* p = in + k * 4;
        uint8_t* q = out.data() + k * 4;
        bool keep = true;
        if (k >= s + 1 && k < n - s - 1) {
            long sum[3] = { 0, 0, 0 };
            for (long offset : { -s - 1, -s, -s + 1, -4L, 4L, s - 1, s, s + 1, 0L, 0L }) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += in[(k + offset) * 4 + c];
            }
            const long sb = sum[0], sg = sum[1], sr = sum[2];
            if (colour == 2)
                keep = 2 * sb > sr + sg + 7;
            else if (colour == 1)
                keep = 2.0 * sg > sr * 1.3 + sb * 1.3;
            else
                keep = (sr > 900 && sr > sb * 1.5 && sr > sg * 1.4) || double(sg + sb) * 1.3 < sr;
        }
        if (keep) {
            std::copy_n(p, 3, q);
        } else {
            uint8_t y = uint8_t((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8);
            q[0] = q[1] = q[2] = y;
        }
    }
    return kit::Image::copy(image.width(), image.height(), image.bytesPerRow(), kit::PixelFormat::BGRX, out.data());
}

// Mean absolute difference per channel between two same-sized colour images.
double meanDifference(const kit::Image& expected, const kit::Image& actual)
{
    double total = 0;
    long count = 0;
    for (int y = 0; y < expected.height(); ++y) {
        const uint8_t* e = expected.row(y);
        const uint8_t* a = actual.row(y);
        for (int x = 0; x < expected.width() * 4; ++x) {
            if (x % 4 != 3) {
                total += std::abs(int(e[x]) - int(a[x]));
                ++count;
            }
        }
    }
    return total / double(count);
}

template<typename Map>
kit::ImageRef mapped(const kit::Image& image, Map map)
{
    std::vector<uint8_t> out(size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t* p = image.row(y) + x * 4;
            RGB c = map(RGB { double(p[2]), double(p[1]), double(p[0]) });
            uint8_t* q = out.data() + (size_t(y) * image.width() + x) * 4;
            q[0] = uint8_t(c.b);
            q[1] = uint8_t(c.g);
            q[2] = uint8_t(c.r);
        }
    }
    return kit::Image::copy(image.width(), image.height(), image.width() * 4, kit::PixelFormat::BGRX, out.data());
}

// The scene is a function of the frame number and the scripts are identical, so the shots
// show the same frame: each filtered picture and thumbnail is the full-colour one filtered.
TEST(ShotFiles, FilteredShotsAreTheFullColourShotOfTheSameFrameFiltered)
{
    const std::string script = std::string(untilReady) + CameraSession::tapShutter() + "wait 0.5\nwait-saved\nquit\n";
    struct Filtered {
        int colorMode;
        const char* name;
        std::function<kit::ImageRef(const kit::Image&)> filter;
    };
    const std::vector<Filtered> modes {
        { 2, "sepia", [](const kit::Image& i) { return mapped(i, sepiaOf); } },
        { 3, "negative", [](const kit::Image& i) { return mapped(i, negativeOf); } },
        { 4, "red accent", [](const kit::Image& i) { return accentOf(i, 0); } },
        { 5, "green accent", [](const kit::Image& i) { return accentOf(i, 1); } },
        { 6, "blue accent", [](const kit::Image& i) { return accentOf(i, 2); } },
    };
    CameraSession full;
    std::vector<std::unique_ptr<CameraSession>> sessions;
    std::vector<std::unique_ptr<ChildProcess>> children;
    children.push_back(full.start(script));
    for (const auto& mode : modes) {
        sessions.push_back(std::make_unique<CameraSession>());
        sessions.back()->writeSettings({ { "ColorMode", mode.colorMode } });
        children.push_back(sessions.back()->start(script));
    }
    ASSERT_EQ(full.finish(*children[0]).status, 0);
    for (size_t i = 0; i < modes.size(); ++i)
        ASSERT_EQ(sessions[i]->finish(*children[i + 1]).status, 0) << modes[i].name;

    auto reference = decodeFile(full.image(1));
    auto referenceThumbnail = decodeFile(full.thumbnail(1));
    ASSERT_TRUE(reference && referenceThumbnail);
    for (size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(modes[i].name);
        auto image = decodeFile(sessions[i]->image(1));
        auto thumbnail = decodeFile(sessions[i]->thumbnail(1));
        ASSERT_TRUE(image && thumbnail);
        // JPEG coding differs a little between the files; a wrong filter or another frame is
        // far off.
        EXPECT_LT(meanDifference(*modes[i].filter(*reference), *image), 4.0);
        EXPECT_LT(meanDifference(*modes[i].filter(*referenceThumbnail), *thumbnail), 12.0);
        EXPECT_GT(meanDifference(*reference, *image), 10.0) << "the picture is not filtered";
    }

    auto sepia = decodeFile(sessions[0]->image(1));
    ASSERT_TRUE(sepia);
    RGB average = meanColour(*sepia, { 0, 0, 1600, 1200 });
    EXPECT_GE(average.r, average.g);
    EXPECT_GE(average.g, average.b);
}

struct OrientationCase {
    int deviceOrientation;
    int exifOrientation;
    // Quarter turns clockwise that show the picture upright, as a viewer turns it by the
    // EXIF orientation; the thumbnail is stored already turned that way.
    int quarterTurns;
};

// The thumbnail of a shot, its pixels turned by the given clockwise quarter turns.
kit::ImageRef turned(const kit::Image& image, int quarterTurns)
{
    const int w = image.width(), h = image.height();
    const int tw = quarterTurns % 2 ? h : w, th = quarterTurns % 2 ? w : h;
    std::vector<uint8_t> out(size_t(tw) * th * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int u = x, v = y;
            switch (quarterTurns % 4) {
            case 1:
                u = h - 1 - y;
                v = x;
                break;
            case 2:
                u = w - 1 - x;
                v = h - 1 - y;
                break;
            case 3:
                u = y;
                v = w - 1 - x;
                break;
            }
            std::copy_n(image.row(y) + x * 4, 4, out.data() + (size_t(v) * tw + u) * 4);
        }
    }
    return kit::Image::copy(tw, th, tw * 4, kit::PixelFormat::BGRX, out.data());
}

double meanAbsoluteError(const kit::Image& a, const kit::Image& b)
{
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width() * 4; ++x) {
            if (x % 4 != 3)
                total += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
        }
    }
    return total / (a.width() * a.height() * 3.0);
}

// Which quarter turn of `unturned` the thumbnail is (-1 when none is close).
int quarterTurnsOf(const kit::Image& thumbnail, const kit::Image& unturned)
{
    int best = -1;
    double bestError = 1e9;
    for (int turns = 0; turns < 4; ++turns) {
        double error = meanAbsoluteError(*turned(unturned, turns), thumbnail);
        if (error < bestError) {
            bestError = error;
            best = turns;
        }
    }
    return bestError < 12 ? best : -1;
}

// One run takes a shot in each device orientation; the picture's pixels stay as the camera
// saw them and the EXIF orientation tells viewers how to turn them, while the thumbnail is
// stored turned upright.
TEST(ShotFiles, OrientationDecidesTheExifOrientationAndTheThumbnailsTurn)
{
    const std::vector<OrientationCase> cases { { 3, 1, 0 }, { 1, 6, 1 }, { 4, 3, 2 }, { 2, 8, 3 }, { 5, 6, 1 } };
    std::string script = untilReady;
    for (const auto& c : cases)
        script += "orientation " + std::to_string(c.deviceOrientation) + "\n" + CameraSession::tapShutter()
            + "wait 0.5\n";
    script += "wait-saved\nquit\n";

    CameraSession session;
    auto run = session.run(script);
    ASSERT_EQ(run.status, 0) << run.standardError;
    ASSERT_EQ(session.shots().size(), cases.size()) << run.log;

    // Landscape left is the camera's own orientation: its thumbnail is drawn unturned, with
    // the scene's green area left of its blue area in the top half.
    auto unturned = decodeFile(session.thumbnail(1));
    ASSERT_TRUE(unturned);
    expectColourNear(meanPixels(*unturned, { 18, 9, 13, 13 }), green, "thumbnail's green area", 40);
    expectColourNear(meanPixels(*unturned, { 44, 9, 13, 13 }), blue, "thumbnail's blue area", 40);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("device orientation " + std::to_string(cases[i].deviceOrientation));
        const int number = int(i) + 1;
        expectValidShot(session, number, 1600, 1200, 3, cases[i].exifOrientation);
        auto thumbnail = decodeFile(session.thumbnail(number));
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(quarterTurnsOf(*thumbnail, *unturned), cases[i].quarterTurns);
        // The picture itself is never turned: its red area stays top left.
        auto image = decodeFile(session.image(number));
        ASSERT_TRUE(image);
        expectColourNear(meanColour(*image, redArea), red, "red area");
    }
    expectPosterIsThumbnailOf(session, int(cases.size()));
}

// With auto-rotation off every shot is written as portrait, whatever the device says.
TEST(ShotFiles, AutoRotationOffWritesPortraitInEveryOrientation)
{
    CameraSession session;
    session.writeSettings({ { "RotateMode", 1 } });
    std::string script = untilReady;
    for (int orientation : { 3, 4, 2 })
        script += "orientation " + std::to_string(orientation) + "\n" + CameraSession::tapShutter() + "wait 0.5\n";
    auto run = session.run(script + "wait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    ASSERT_EQ(session.shots(), (std::vector<int> { 1, 2, 3 })) << run.log;
    auto first = decodeFile(session.thumbnail(1));
    ASSERT_TRUE(first);
    for (int number : { 1, 2, 3 }) {
        SCOPED_TRACE("shot " + std::to_string(number));
        expectValidShot(session, number, 1600, 1200, 3, 6);
        auto thumbnail = decodeFile(session.thumbnail(number));
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(quarterTurnsOf(*thumbnail, *first), 0);
    }
}

// The older platform's build keeps the thumbnail beside the picture and writes no poster.
TEST(ShotFiles, OlderBuildKeepsTheThumbnailBesideThePicture)
{
    CameraSession session;
    auto run = session.run(
        std::string(untilReady) + CameraSession::tapShutter() + "wait 0.5\nwait-saved\nquit\n", {}, Build::Older);
    ASSERT_EQ(run.status, 0) << run.standardError;
    ASSERT_EQ(session.shots(), std::vector<int> { 1 }) << run.log;
    EXPECT_EQ(jpegComplaint(session.image(1)), "");
    EXPECT_EQ(exifComplaint(session.image(1)), "");
    ASSERT_TRUE(fs::exists(session.thumbnail(1, Build::Older)));
    EXPECT_EQ(jpegComplaint(session.thumbnail(1, Build::Older)), "");
    EXPECT_FALSE(fs::exists(session.thumbnail(1, Build::Reference)));
    EXPECT_FALSE(fs::exists(session.poster()));
    EXPECT_EQ(exifTags(session.image(1)).value("EXIF:Software", ""), "Lumivane 2.2");
}

// The moment an EXIF date, its fraction of a second and its UTC offset name, in
// milliseconds since the Unix epoch; nothing when they are not in their formats.
std::optional<int64_t> exifMoment(const std::string& dateTime, const std::string& subSeconds, const std::string& offset)
{
    std::tm t {};
    char sign = 0;
    int offsetHours = 0, offsetMinutes = 0, end = 0;
    if (std::sscanf(dateTime.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
            &t.tm_min, &t.tm_sec, &end)
            != 6
        || end != 19)
        return std::nullopt;
    if (std::sscanf(offset.c_str(), "%c%2d:%2d%n", &sign, &offsetHours, &offsetMinutes, &end) != 3 || end != 6
        || (sign != '+' && sign != '-'))
        return std::nullopt;
    if (subSeconds.size() != 3)
        return std::nullopt;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    const int64_t local = int64_t(timegm(&t)) * 1000 + std::stoi(subSeconds);
    const int64_t offsetMillis = (offsetHours * 60 + offsetMinutes) * 60000 * (sign == '-' ? -1 : 1);
    return local - offsetMillis;
}

// What photo managers sort and label by: the three dates (the local time of the press,
// within the run's time) with their offset, the camera and the program, in a zone that is
// not UTC; the file still validates.
TEST(ShotFiles, PictureCarriesTheLocalTimeOfThePressTheCameraAndTheProgram)
{
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    setenv("TZ", "<+0530>-5:30", 1);
    CameraSession session;
    const auto before = std::chrono::system_clock::now();
    auto run = session.run(std::string(untilReady) + CameraSession::tapShutter() + "wait-saved\nquit\n");
    const auto after = std::chrono::system_clock::now();
    if (saved)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    ASSERT_EQ(run.status, 0) << run.standardError << run.log;
    ASSERT_EQ(session.shots(), std::vector<int> { 1 }) << run.log;
    EXPECT_EQ(exifComplaint(session.image(1)), "");

    auto tags = exifTags(session.image(1));
    SCOPED_TRACE(tags.dump());
    EXPECT_EQ(tags.value("EXIF:Make", ""), "Lumivane");
    EXPECT_EQ(tags.value("EXIF:Model", ""), "synthetic camera");
    EXPECT_EQ(tags.value("EXIF:Software", ""), "Lumivane 3.0");
    EXPECT_EQ(tags.value("EXIF:ExifVersion", ""), "0231");
    const std::string date = tags.value("EXIF:DateTimeOriginal", "");
    EXPECT_EQ(tags.value("EXIF:CreateDate", ""), date);
    EXPECT_EQ(tags.value("EXIF:ModifyDate", ""), date);
    const std::string offset = tags.value("EXIF:OffsetTimeOriginal", "");
    EXPECT_EQ(offset, "+05:30");
    EXPECT_EQ(tags.value("EXIF:OffsetTime", ""), offset);
    EXPECT_EQ(tags.value("EXIF:OffsetTimeDigitized", ""), offset);
    // -n gives the fraction as a number unless it starts with a zero: back to its three digits.
    std::string fraction;
    if (tags.contains("EXIF:SubSecTimeOriginal") && tags["EXIF:SubSecTimeOriginal"].is_string())
        fraction = tags["EXIF:SubSecTimeOriginal"].get<std::string>();
    else if (tags.contains("EXIF:SubSecTimeOriginal") && tags["EXIF:SubSecTimeOriginal"].is_number()) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03d", tags["EXIF:SubSecTimeOriginal"].get<int>());
        fraction = digits;
    }
    auto moment = exifMoment(date, fraction, offset);
    ASSERT_TRUE(moment) << date << " " << fraction << " " << offset;
    using std::chrono::milliseconds;
    const int64_t from = std::chrono::floor<milliseconds>(before.time_since_epoch()).count();
    const int64_t to = std::chrono::ceil<milliseconds>(after.time_since_epoch()).count();
    EXPECT_GE(*moment, from);
    EXPECT_LE(*moment, to);
}

// Without --media the pictures go to the pictures folder the user-dirs file names, and the
// album button opens that same folder, not a default one.
TEST(ShotFiles, TheAlbumButtonOpensTheFolderThePicturesGoTo)
{
    CameraSession session;
    fs::create_directories(session.file("config"));
    writeWholeFile(session.file("config/user-dirs.dirs"), "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    writeWholeFile(session.file("script.lvs"),
        std::string(untilReady) + CameraSession::tapShutter() + "wait-saved\ntap 293 26\nwait 0.5\nquit\n");
    auto arguments = session.arguments_(session.file("script.lvs"));
    auto media = std::find(arguments.begin(), arguments.end(), "--media");
    ASSERT_NE(media, arguments.end());
    arguments.erase(media, media + 2);
    ChildProcess child(programFor(Build::Reference), session.childOptions(arguments));
    ASSERT_TRUE(child.started());
    auto run = session.finish(child);
    ASSERT_EQ(run.status, 0) << run.standardError;

    const fs::path roll = session.file("Bilder") / "Lumivane" / "DCIM";
    EXPECT_TRUE(fs::exists(roll / "100APPLE" / "IMG_0001.JPG")) << run.log;
    EXPECT_NE(run.log.find("not opened: file://" + roll.string()), std::string::npos) << run.log;
}

}
