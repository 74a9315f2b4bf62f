#include "kit/imageio/ExifBuilder.h"
#include "kit/imageio/JpegWriterTurbo.h"

#include "kit/imageio/ImageioTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>

using namespace kit;
using namespace kit::testing;

namespace {

constexpr const char* exiftool = "/usr/bin/exiftool";
constexpr const char* djpeg = "/usr/bin/djpeg";

struct WrittenFile {
    std::filesystem::path path;
    ImageProperties properties;
    PixelFormat format;
};

// Encodes a small picture with the given properties into `folder`.
WrittenFile writeJpeg(
    const std::filesystem::path& folder, const std::string& name, PixelFormat format, ImageProperties properties)
{
    ImageRef image = makeTestImage(properties.pixelWidth, properties.pixelHeight, format);
    auto jpeg = encodeJpeg(*image, &properties);
    EXPECT_TRUE(jpeg.ok()) << jpeg.error();
    WrittenFile file { folder / name, properties, format };
    if (jpeg.ok())
        writeFile(file.path, *jpeg);
    return file;
}

// Fixes that show hemisphere handling and the degree/minute/second rounding at its edges.
const std::map<std::string, GpsProperties>& gpsFixes()
{
    static const std::map<std::string, GpsProperties> fixes {
        { "ne", { 48.8583701, 2.2944813, "N", "E" } },
        { "sw", { 33.4569400, 70.6482700, "S", "W" } },
        { "zero", { 0, 0, "N", "E" } },
        { "limits", { 90, 180, "S", "W" } },
        // 59.99996 seconds: must carry into the minute, not be written as 60 seconds.
        { "carry", { 10 + 59.0 / 60 + 59.99996 / 3600, 179.9999999, "N", "W" } },
    };
    return fixes;
}

}

TEST(ExifBuilder, FilesValidateAndReadBackForEveryOrientationAndFix)
{
    if (!toolExists(exiftool))
        GTEST_SKIP() << exiftool << " is missing (install libimage-exiftool-perl)";
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());

    std::vector<WrittenFile> files;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const char* fix : { "", "ne", "sw" }) {
            ImageProperties p { 64 + orientation, 48, orientation, std::nullopt };
            if (*fix)
                p.gps = gpsFixes().at(fix);
            files.push_back(
                writeJpeg(folder.path(), "o" + std::to_string(orientation) + fix + ".jpg", PixelFormat::BGRX, p));
        }
    }
    for (const auto& [name, fix] : gpsFixes())
        files.push_back(writeJpeg(folder.path(), "gps-" + name + ".jpg", PixelFormat::BGRX, { 32, 24, 1, fix }));
    files.push_back(writeJpeg(folder.path(), "gray.jpg", PixelFormat::Gray8, { 30, 20, 6, std::nullopt }));
    files.push_back(writeJpeg(folder.path(), "gray-sw.jpg", PixelFormat::Gray8, { 30, 20, 3, gpsFixes().at("sw") }));

    std::string command = std::string(exiftool)
        + " -j -validate -warning -a -n -Orientation -ExifImageWidth -ExifImageHeight -ComponentsConfiguration"
          " -GPSVersionID -GPSLatitude -GPSLongitude -GPSLatitudeRef -GPSLongitudeRef";
    for (const WrittenFile& file : files)
        command += " " + shellPath(file.path);
    // Its standard error only counts the files read.
    CommandResult run = runCommand(command, StandardError::PassThrough);
    ASSERT_EQ(run.status, 0) << run.output;
    nlohmann::json reports = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_TRUE(reports.is_array()) << run.output;
    ASSERT_EQ(reports.size(), files.size()) << run.output;

    for (size_t i = 0; i < files.size(); ++i) {
        const WrittenFile& file = files[i];
        const nlohmann::json& report = reports[i];
        SCOPED_TRACE(file.path.filename().string() + ": " + report.dump());
        ASSERT_EQ(report.value("SourceFile", ""), file.path.string());
        EXPECT_EQ(report.value("Validate", ""), "0 0 0");
        EXPECT_FALSE(report.contains("Warning"));
        EXPECT_EQ(report.value("Orientation", 0), file.properties.orientation);
        EXPECT_EQ(report.value("ExifImageWidth", 0), file.properties.pixelWidth);
        EXPECT_EQ(report.value("ExifImageHeight", 0), file.properties.pixelHeight);
        EXPECT_EQ(
            report.value("ComponentsConfiguration", ""), file.format == PixelFormat::Gray8 ? "1 0 0 0" : "1 2 3 0");
        if (!file.properties.gps) {
            EXPECT_FALSE(report.contains("GPSLatitude"));
            EXPECT_FALSE(report.contains("GPSVersionID"));
            continue;
        }
        const GpsProperties& gps = *file.properties.gps;
        EXPECT_EQ(report.value("GPSVersionID", ""), "2 2 0 0");
        EXPECT_EQ(report.value("GPSLatitudeRef", ""), gps.latitudeRef);
        EXPECT_EQ(report.value("GPSLongitudeRef", ""), gps.longitudeRef);
        // exiftool gives the signed position: negative in the south and west.
        EXPECT_NEAR(std::abs(report.value("GPSLatitude", -1000.0)), gps.latitude, 1e-6);
        EXPECT_NEAR(std::abs(report.value("GPSLongitude", -1000.0)), gps.longitude, 1e-6);
        EXPECT_EQ(report.value("GPSLatitude", 0.0) < 0, gps.latitudeRef == "S" && gps.latitude != 0);
        EXPECT_EQ(report.value("GPSLongitude", 0.0) < 0, gps.longitudeRef == "W" && gps.longitude != 0);
    }
}

TEST(ExifBuilder, StrictDecoderAcceptsTheFiles)
{
    if (!toolExists(djpeg))
        GTEST_SKIP() << djpeg << " is missing (install libjpeg-turbo-progs)";
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    WrittenFile files[] = {
        writeJpeg(folder.path(), "colour.jpg", PixelFormat::BGRX, { 64, 48, 6, gpsFixes().at("sw") }),
        writeJpeg(folder.path(), "gray.jpg", PixelFormat::Gray8, { 30, 20, 8, gpsFixes().at("ne") }),
    };
    for (const WrittenFile& file : files) {
        std::filesystem::path output = folder.path() / "decoded.pnm";
        CommandResult run = runCommand(
            std::string(djpeg) + " -strict -outfile " + shellPath(output) + " " + shellPath(file.path));
        EXPECT_EQ(run.status, 0) << file.path << ": " << run.output;
        EXPECT_EQ(run.output, "") << file.path;
        int channels = file.format == PixelFormat::Gray8 ? 1 : 3;
        EXPECT_GT(std::filesystem::file_size(output),
            size_t(file.properties.pixelWidth) * file.properties.pixelHeight * channels);
    }
}

TEST(ExifBuilder, SegmentIsOneApp1WithExifHeaderAndItsLength)
{
    auto segment = buildExifSegment({ 1600, 1200, 6, gpsFixes().at("ne") }, 3);
    ASSERT_TRUE(segment.ok()) << segment.error();
    const std::vector<uint8_t>& s = *segment;
    ASSERT_GT(s.size(), 10u);
    EXPECT_EQ(s[0], 0xFF);
    EXPECT_EQ(s[1], 0xE1);
    EXPECT_EQ(size_t(s[2]) << 8 | s[3], s.size() - 2);
    EXPECT_EQ(std::string(s.begin() + 4, s.begin() + 10), std::string("Exif\0\0", 6));
}

TEST(ExifBuilder, InsertionOffsetFollowsSoiAndAJfifHeader)
{
    const std::vector<uint8_t> jfif = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1,
        0, 0, 0xFF, 0xDB };
    const std::vector<uint8_t> noJfif = { 0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43 };
    const std::vector<uint8_t> otherApp0 = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'X', 'X', 0, 1, 1, 0 };
    const std::vector<uint8_t> jfifCut = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1 };
    const std::vector<uint8_t> notJpeg = { 0x89, 'P', 'N', 'G' };
    EXPECT_EQ(exifInsertionOffset(jfif), 20u);
    EXPECT_EQ(exifInsertionOffset(noJfif), 2u);
    EXPECT_EQ(exifInsertionOffset(otherApp0), 2u);
    EXPECT_EQ(exifInsertionOffset(jfifCut), 2u);
    EXPECT_EQ(exifInsertionOffset(notJpeg), 0u);
    EXPECT_EQ(exifInsertionOffset({}), 0u);
}

// The capture's dates, camera and program: every tag read back as written, gray and colour,
// with and without GPS, still validating; an empty field leaves its tags out.
TEST(ExifBuilder, CaptureTagsReadBackAndValidate)
{
    if (!toolExists(exiftool))
        GTEST_SKIP() << exiftool << " is missing (install libimage-exiftool-perl)";
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    CaptureProperties full { "2026:03:29 01:59:58", "042", "-09:30", "Acme Optics", "USB Camera: HD 720p",
        "Lumivane 3.0" };
    CaptureProperties dateOnly { "1999:12:31 23:59:59", "", "+14:00", "", "", "" };
    CaptureProperties cameraOnly { "", "", "", "Lumivane", "synthetic camera", "Lumivane 2.2" };
    struct Case {
        const char* name;
        PixelFormat format;
        CaptureProperties capture;
        bool gps;
    } cases[] = {
        { "full.jpg", PixelFormat::BGRX, full, true },
        { "full-gray.jpg", PixelFormat::Gray8, full, false },
        { "date-only.jpg", PixelFormat::BGRX, dateOnly, false },
        { "camera-only.jpg", PixelFormat::BGRX, cameraOnly, true },
    };
    std::vector<WrittenFile> files;
    std::string command = std::string(exiftool)
        + " -j -validate -warning -a -n -ExifVersion -Make -Model -Software -ModifyDate -DateTimeOriginal -CreateDate"
          " -OffsetTime -OffsetTimeOriginal -OffsetTimeDigitized -SubSecTime -SubSecTimeOriginal -SubSecTimeDigitized"
          " -GPSLatitude";
    for (const Case& c : cases) {
        ImageProperties p { 40, 30, 6, c.gps ? std::optional(gpsFixes().at("sw")) : std::nullopt };
        p.capture = c.capture;
        files.push_back(writeJpeg(folder.path(), c.name, c.format, p));
        command += " " + shellPath(files.back().path);
    }
    CommandResult run = runCommand(command, StandardError::PassThrough);
    ASSERT_EQ(run.status, 0) << run.output;
    nlohmann::json reports = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_TRUE(reports.is_array() && reports.size() == files.size()) << run.output;
    for (size_t i = 0; i < files.size(); ++i) {
        const nlohmann::json& report = reports[i];
        const CaptureProperties& c = cases[i].capture;
        SCOPED_TRACE(std::string(cases[i].name) + ": " + report.dump());
        EXPECT_EQ(report.value("Validate", ""), "0 0 0");
        EXPECT_FALSE(report.contains("Warning"));
        EXPECT_EQ(report.value("ExifVersion", ""), "0231");
        EXPECT_EQ(report.contains("GPSLatitude"), cases[i].gps);
        auto expectText = [&](const char* tag, const std::string& expected) {
            if (expected.empty())
                EXPECT_FALSE(report.contains(tag)) << tag;
            else if (report.contains(tag) && report[tag].is_number()) // "042" may come back as a number
                EXPECT_EQ(report[tag].get<int>(), std::stoi(expected)) << tag;
            else
                EXPECT_EQ(report.value(tag, ""), expected) << tag;
        };
        expectText("Make", c.make);
        expectText("Model", c.model);
        expectText("Software", c.software);
        for (const char* tag : { "ModifyDate", "DateTimeOriginal", "CreateDate" })
            expectText(tag, c.dateTime);
        for (const char* tag : { "OffsetTime", "OffsetTimeOriginal", "OffsetTimeDigitized" })
            expectText(tag, c.utcOffset);
        for (const char* tag : { "SubSecTime", "SubSecTimeOriginal", "SubSecTimeDigitized" })
            expectText(tag, c.subSeconds);
    }
}

TEST(ExifBuilder, RefusesCapturePropertiesOutsideTheirFormats)
{
    struct Case {
        const char* what;
        CaptureProperties capture;
    } cases[] = {
        { "date without seconds", { "2026:03:29 01:59", "", "", "", "", "" } },
        { "date with dashes", { "2026-03-29 01:59:58", "", "", "", "", "" } },
        { "offset without sign", { "2026:03:29 01:59:58", "", "09:30", "", "", "" } },
        { "offset in hours", { "2026:03:29 01:59:58", "", "+9", "", "", "" } },
        { "fraction with a point", { "2026:03:29 01:59:58", ".5", "", "", "", "" } },
        { "make with a NUL", { "", "", "", std::string("Ac\0me", 5), "", "" } },
        { "model with a line break", { "", "", "", "", "HD\ncam", "" } },
        { "software beyond ASCII", { "", "", "", "", "", "Lumivane \xC3\xA9" } },
        { "make too long", { "", "", "", std::string(256, 'x'), "", "" } },
    };
    for (const Case& c : cases) {
        ImageProperties p { 40, 30 };
        p.capture = c.capture;
        EXPECT_FALSE(buildExifSegment(p, 3).ok()) << c.what;
    }
    ImageProperties longest { 40, 30 };
    longest.capture.make = std::string(255, 'x');
    EXPECT_TRUE(buildExifSegment(longest, 3).ok());
}

// The local time, its fraction and its offset, in zones east and west of UTC and across a
// change of summer time.
TEST(ExifBuilder, CaptureTimeIsTheLocalTimeWithItsOffset)
{
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    struct Case {
        const char* zone;
        int64_t unixMillis;
        const char* dateTime;
        const char* subSeconds;
        const char* offset;
    } cases[] = {
        { "UTC0", 1774749598042, "2026:03:29 01:59:58", "042", "+00:00" },
        { "<+0530>-5:30", 1774749598999, "2026:03:29 07:29:58", "999", "+05:30" },
        { "<-0930>9:30", 1774749598000, "2026:03:28 16:29:58", "000", "-09:30" },
        // Central Europe: 01:59:58 UTC on 29 March 2026 is after the change to summer time.
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1774749598000, "2026:03:29 03:59:58", "000", "+02:00" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1774745998000, "2026:03:29 01:59:58", "000", "+01:00" },
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        auto capture = CaptureProperties::at(
            std::chrono::system_clock::time_point(std::chrono::milliseconds(c.unixMillis)));
        EXPECT_EQ(capture.dateTime, c.dateTime) << c.zone;
        EXPECT_EQ(capture.subSeconds, c.subSeconds) << c.zone;
        EXPECT_EQ(capture.utcOffset, c.offset) << c.zone;
    }
    if (saved)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
