#include "processing/ImageRenderer.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/imageio/JpegDecoder.h"
#include "platform/PlatformGeneration.h"
#include "processing/ColorFilters.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace lumivane;
namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
};

constexpr Rgb red { 255, 0, 0 }, green { 0, 255, 0 }, blue { 0, 0, 255 }, white { 255, 255, 255 };

// Detailed content, so that a crop or scale a pixel off gives other bytes.
kit::ImageRef makePicture(int width, int height, uint32_t seed = 1)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / width + random() % 16);
            p[1] = uint8_t(y * 255 / height + random() % 16);
            p[2] = uint8_t((x + y) % 200 + random() % 32);
            p[3] = 0xff;
        }
    }
    return kit::Image::copy(width, height, width * 4, kit::PixelFormat::BGRX, pixels.data());
}

// Four coloured quadrants in the given rectangle: red top left, green top right, blue
// bottom left, white bottom right (the rest black).
kit::ImageRef makeQuadrants(int width, int height, int left, int top, int side, int sideY)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    for (int y = top; y < top + sideY; ++y) {
        for (int x = left; x < left + side; ++x) {
            bool right = x >= left + side / 2, bottom = y >= top + sideY / 2;
            Rgb c = bottom ? (right ? white : blue) : (right ? green : red);
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(c.b);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.r);
            p[3] = 0xff;
        }
    }
    return kit::Image::copy(width, height, width * 4, kit::PixelFormat::BGRX, pixels.data());
}

const char* nearestName(const uint8_t* p)
{
    struct Named {
        Rgb c;
        const char* name;
    } colours[] = { { red, "red" }, { green, "green" }, { blue, "blue" }, { white, "white" },
        { { 0, 0, 0 }, "black" } };
    const char* best = "";
    int bestDistance = 1 << 30;
    for (const Named& n : colours) {
        int d = std::abs(p[2] - n.c.r) + std::abs(p[1] - n.c.g) + std::abs(p[0] - n.c.b);
        if (d < bestDistance) {
            bestDistance = d;
            best = n.name;
        }
    }
    return best;
}

// The colours at the top left, top right, bottom left and bottom right, `inset` pixels in.
std::vector<std::string> corners(const kit::Image& image, int inset)
{
    int w = image.width(), h = image.height();
    auto at = [&](int x, int y) { return std::string(nearestName(image.row(y) + x * 4)); };
    return { at(inset, inset), at(w - 1 - inset, inset), at(inset, h - 1 - inset), at(w - 1 - inset, h - 1 - inset) };
}

std::vector<uint8_t> readAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

struct ExifReader {
    ExifData* data { nullptr };
    explicit ExifReader(const std::vector<uint8_t>& jpeg)
    {
        data = exif_data_new_from_data(jpeg.data(), unsigned(jpeg.size()));
    }
    ~ExifReader()
    {
        if (data)
            exif_data_unref(data);
    }
    ExifEntry* entry(ExifIfd ifd, ExifTag tag) const
    {
        return data ? exif_content_get_entry(data->ifd[ifd], tag) : nullptr;
    }
    int orientation() const
    {
        ExifEntry* e = entry(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        return e ? exif_get_short(e->data, exif_data_get_byte_order(data)) : 0;
    }
    bool hasGps() const { return data && data->ifd[EXIF_IFD_GPS]->count > 0; }
    // Degrees, minutes and seconds as decimal degrees.
    double degrees(ExifTag tag) const
    {
        ExifEntry* e = entry(EXIF_IFD_GPS, tag);
        if (!e || e->components != 3)
            return -1;
        double value = 0, scale = 1;
        for (int i = 0; i < 3; ++i) {
            ExifRational r = exif_get_rational(e->data + 8 * i, exif_data_get_byte_order(data));
            value += double(r.numerator) / r.denominator / scale;
            scale *= 60;
        }
        return value;
    }
    std::string text(ExifTag tag) const
    {
        ExifEntry* e = entry(EXIF_IFD_GPS, tag);
        return e ? std::string(reinterpret_cast<const char*>(e->data)) : std::string();
    }
};

// The JPEG the kit gives for `picture` cropped to `rect`, drawn into a width × height
// context of the mode and filtered for it: what the image file must hold.
std::vector<uint8_t> referenceImageFile(
    const kit::Image& picture, kit::Rect rect, int width, int height, int mode, int exifOrientation)
{
    kit::ImageRef crop = picture.crop(rect);
    bool gray = mode == 1;
    auto context = kit::BitmapContext::create(
        width, height, width * (gray ? 1 : 4), gray ? kit::PixelFormat::Gray8 : kit::PixelFormat::BGRX);
    context->drawImage(*crop, kit::Rect(0, 0, width, height));
    kit::ImageRef image = context->makeImage();
    if (mode == 2)
        image = sephiaTransform(*image);
    else if (mode == 3)
        image = inverseTransform(*image);
    else if (mode >= 4)
        image = singleColorFilter(*image, mode - 4);
    kit::ImageProperties properties { width, height, exifOrientation, std::nullopt };
    return kit::encodeJpeg(*image, &properties).releaseValue();
}

class PlatformGenerationScope {
public:
    explicit PlatformGenerationScope(PlatformGeneration g)
        : saved_(platformGeneration())
    {
        setPlatformGeneration(g);
    }
    ~PlatformGenerationScope() { setPlatformGeneration(saved_); }

private:
    PlatformGeneration saved_;
};

class ImageRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        media = root / "media";
        fs::create_directories(media / "DCIM" / ".MISC");
        renderer.setSettings(ImageRendererSettings { media.string(), nullptr, {} });
    }
    fs::path file(const std::string& name) const { return media / "DCIM" / name; }
    fs::path poster() const { return media / "DCIM" / ".MISC" / "PosterImage.jpg"; }

    TempDirectory root;
    fs::path media;
    ImageRenderer renderer;
};

}

TEST_F(ImageRendererTest, ImageFileIsTheZoomCropScaledToTheSizeAndFiltered)
{
    kit::ImageRef picture = makePicture(1600, 1200);
    struct Case {
        float zoom;
        int sizeFactor, mode;
        kit::Rect crop;
        int width, height;
    } cases[] = {
        { 1.0f, 1, 0, { 0, 0, 1600, 1200 }, 1600, 1200 },
        { 3.0f, 1, 0, { 533, 400, 533, 400 }, 1600, 1200 },
        { 2.0f, 2, 0, { 400, 300, 800, 600 }, 1280, 960 },
        { 3.0f, 3, 3, { 533, 400, 533, 400 }, 960, 720 },
        { 1.5f, 7, 0, { 267, 200, 1066, 800 }, 960, 720 }, // 1600 / 1.5f = 1066.67, truncated
        { 0.5f, 1, 0, { 0, 0, 1600, 1200 }, 1600, 1200 }, // below 1: the whole picture
        { 1.0f, 1, 2, { 0, 0, 1600, 1200 }, 1600, 1200 },
        { 2.0f, 1, 2, { 400, 300, 800, 600 }, 1600, 1200 },
        { 1.0f, 1, 5, { 0, 0, 1600, 1200 }, 1600, 1200 },
        { 2.0f, 2, 6, { 400, 300, 800, 600 }, 1280, 960 },
        { 1.0f, 1, 1, { 0, 0, 1600, 1200 }, 1600, 1200 },
    };
    int index = 0;
    // Split for several threads, the picture is made whole and then encoded; on one, the
    // scaled pictures are made and encoded strip by strip.
    for (size_t split : { size_t(4), size_t(1) }) {
        setSplitForTesting(split);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                << "zoom " << c.zoom << " size " << c.sizeFactor << " mode " << c.mode << " split " << split);
            fs::path path = file("IMG_" + std::to_string(index++) + ".JPG");
            renderer.makeImage(*picture, path, c.sizeFactor, c.zoom, c.mode, 3);
            std::vector<uint8_t> jpeg = readAll(path);
            auto info = kit::readJpegHeader(jpeg);
            ASSERT_TRUE(info.ok());
            EXPECT_EQ(info->width, c.width);
            EXPECT_EQ(info->height, c.height);
            EXPECT_EQ(info->components, c.mode == 1 ? 1 : 3);
            EXPECT_EQ(jpeg, referenceImageFile(*picture, c.crop, c.width, c.height, c.mode, 1));
        }
    }
    setSplitForTesting(0);
}

TEST_F(ImageRendererTest, ScaledImagesEqualTheKitsDrawingOverTheZoomRange)
{
    // The renderer scales without a context; every output byte must be what the kit's
    // drawImage gives, whatever the crop size and output size, in every code path.
    kit::ImageRef picture = makePicture(1600, 1200, 11);
    struct Run {
        FilterCode code;
        std::vector<float> zooms;
    } runs[] = {
        { FilterCode::Best, { 1.0f, 1.07f, 1.25f, 1.333f, 1.5f, 1.71f, 1.9f, 2.0f, 2.37f, 2.5f, 2.89f, 3.0f } },
        { FilterCode::Portable, { 1.0f, 1.333f, 2.0f, 2.89f } },
    };
    int index = 0;
    for (const Run& run : runs) {
        setFilterCodeForTesting(run.code);
        for (float zoom : run.zooms) {
            for (int sizeFactor : { 1, 2, 3 }) {
                int cropW = int(1600.0f / zoom), cropH = int(1200.0f / zoom);
                int width = sizeFactor == 1 ? 1600 : sizeFactor == 2 ? 1280 : 960;
                int height = width * 3 / 4;
                SCOPED_TRACE(testing::Message() << "zoom " << zoom << " size " << sizeFactor
                                                << (run.code == FilterCode::Portable ? " portable" : ""));
                fs::path path = file("IMG_sweep" + std::to_string(index++) + ".JPG");
                renderer.makeImage(*picture, path, sizeFactor, zoom, 0, 3);
                kit::Rect crop((1600 - cropW) / 2, (1200 - cropH) / 2, cropW, cropH);
                EXPECT_EQ(readAll(path), referenceImageFile(*picture, crop, width, height, 0, 1));
            }
        }
    }
    setFilterCodeForTesting(FilterCode::Best);
}

// The pixels themselves (a JPEG can hide a value one off): the rendered picture must equal
// the kit's drawing, filtered by the filters, in every code path. The zooms that double
// exactly (2 at the large size, 2.5 at the medium, 3.333 at the small) have code of their
// own; their neighbours do not double. The picture has flat areas (black, and colours
// whose sepia ties), edges that differ from their neighbours, and noise.
TEST_F(ImageRendererTest, RenderedPixelsEqualTheKitsDrawingFiltered)
{
    std::vector<uint8_t> pixels(size_t(1600) * 1200 * 4);
    std::mt19937 random(7);
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x) {
            uint8_t* p = &pixels[(size_t(y) * 1600 + x) * 4];
            const bool flat = (x / 40 + y / 40) % 5 == 0;
            const bool black = flat && (x / 40) % 2 == 0;
            for (int c = 0; c < 3; ++c)
                p[c] = black ? 0 : flat ? uint8_t(40 * c + 50) : uint8_t(random());
            p[3] = uint8_t(random());
        }
    }
    kit::ImageRef picture = kit::Image::copy(1600, 1200, 1600 * 4, kit::PixelFormat::BGRX, pixels.data());
    struct Case {
        float zoom;
        int sizeFactor;
    } cases[] = { { 2.0f, 1 }, { 2.5f, 2 }, { 3.333f, 3 }, { 1.99f, 1 }, { 2.0f, 2 } };
    setSplitForTesting(4);
    for (FilterCode code : { FilterCode::Best, FilterCode::Avx2, FilterCode::Portable }) {
        setFilterCodeForTesting(code);
        for (const Case& c : cases) {
            const int cropW = int(1600.0f / c.zoom), cropH = int(1200.0f / c.zoom);
            const int width = c.sizeFactor == 1 ? 1600 : c.sizeFactor == 2 ? 1280 : 960, height = width * 3 / 4;
            kit::ImageRef crop = picture->crop(kit::Rect((1600 - cropW) / 2, (1200 - cropH) / 2, cropW, cropH));
            auto context = kit::BitmapContext::create(width, height, width * 4, kit::PixelFormat::BGRX);
            context->drawImage(*crop, kit::Rect(0, 0, width, height));
            kit::ImageRef drawn = context->makeImage();
            for (int mode : { 0, 2, 3, 4 }) {
                SCOPED_TRACE(testing::Message()
                    << "zoom " << c.zoom << " size " << c.sizeFactor << " mode " << mode << " code " << int(code));
                kit::ImageRef expected = mode == 0 ? drawn
                    : mode == 2                    ? sephiaTransform(*drawn)
                    : mode == 3                    ? inverseTransform(*drawn)
                                                   : singleColorFilter(*drawn, 0);
                kit::ImageRef image = renderer.renderForTesting(*picture, c.sizeFactor, c.zoom, mode);
                ASSERT_TRUE(image);
                ASSERT_EQ(image->width(), width);
                ASSERT_EQ(image->height(), height);
                size_t differing = 0;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // Unfiltered, the fourth byte is not part of the picture.
                        const int bytes = mode == 0 ? 3 : 4;
                        differing += std::memcmp(image->row(y) + 4 * x, expected->row(y) + 4 * x, size_t(bytes)) != 0;
                    }
                }
                EXPECT_EQ(differing, 0u);
            }
        }
    }
    setFilterCodeForTesting(FilterCode::Best);
    setSplitForTesting(0);
}

TEST_F(ImageRendererTest, UnzoomedLargeImageHoldsThePicturePixels)
{
    kit::ImageRef picture = makePicture(1600, 1200, 5);
    renderer.makeImage(*picture, file("IMG_0001.JPG"), 1, 1.0f, 0, 1);
    kit::ImageProperties properties { 1600, 1200, 6, std::nullopt };
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), kit::encodeJpeg(*picture, &properties).releaseValue());
}

TEST_F(ImageRendererTest, OrientationSetsTheExifOrientationAndTheThumbnailTurn)
{
    // The thumbnail's square is the preview's 320 × 320 at (70, 0).
    kit::ImageRef preview = makeQuadrants(400, 320, 70, 0, 320, 320);
    kit::ImageRef picture = makePicture(1600, 1200);
    struct Case {
        int orientation, exif;
        std::vector<std::string> corners; // top left, top right, bottom left, bottom right
    } cases[] = {
        { 3, 1, { "red", "green", "blue", "white" } },
        { 4, 3, { "white", "blue", "green", "red" } },
        { 2, 8, { "green", "white", "red", "blue" } },
        { 1, 6, { "blue", "red", "white", "green" } },
        { 0, 6, { "blue", "red", "white", "green" } },
        { 5, 6, { "blue", "red", "white", "green" } },
        { 6, 6, { "blue", "red", "white", "green" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        std::string n = std::to_string(c.orientation);
        renderer.makeThumbnail(*preview, file("THM_" + n + ".JPG"), 1.0f, 0, c.orientation);
        renderer.makeImage(*picture, file("IMG_" + n + ".JPG"), 3, 1.0f, 0, c.orientation);
        std::vector<uint8_t> thumbnail = readAll(file("THM_" + n + ".JPG"));
        auto decoded = kit::decodeJpeg(thumbnail);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ((*decoded)->width(), 75);
        EXPECT_EQ((*decoded)->height(), 75);
        EXPECT_EQ(corners(**decoded, 8), c.corners);
        EXPECT_EQ(ExifReader(readAll(file("IMG_" + n + ".JPG"))).orientation(), c.exif);
        const char exifHeader[] = "Exif\0";
        EXPECT_EQ(std::search(thumbnail.begin(), thumbnail.end(), exifHeader, exifHeader + 6), thumbnail.end())
            << "the thumbnail carries no metadata";
    }
}

TEST_F(ImageRendererTest, ThumbnailCropFollowsTheZoomAndTheModes)
{
    // Zoom 2 takes the centre 160 × 160 of the square: a quadrant picture there fills it.
    kit::ImageRef preview = makeQuadrants(400, 320, 70 + 80, 80, 160, 160);
    renderer.makeThumbnail(*preview, file("THM_zoom.JPG"), 2.0f, 0, 3);
    auto decoded = kit::decodeJpeg(readAll(file("THM_zoom.JPG")));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(corners(**decoded, 2), (std::vector<std::string> { "red", "green", "blue", "white" }));

    renderer.makeThumbnail(*preview, file("THM_gray.JPG"), 2.0f, 1, 3);
    auto info = kit::readJpegHeader(readAll(file("THM_gray.JPG")));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->components, 1);

    // Negative: red becomes cyan, white black.
    renderer.makeThumbnail(*preview, file("THM_neg.JPG"), 2.0f, 3, 3);
    decoded = kit::decodeJpeg(readAll(file("THM_neg.JPG")));
    ASSERT_TRUE(decoded.ok());
    const uint8_t* topLeft = (*decoded)->row(5) + 5 * 4;
    EXPECT_LT(topLeft[2], 30);
    EXPECT_GT(topLeft[1], 225);
    EXPECT_EQ(std::string(nearestName((*decoded)->row(70) + 70 * 4)), "black");
}

TEST_F(ImageRendererTest, PosterImageHoldsTheLastThumbnail)
{
    renderer.makeThumbnail(*makePicture(400, 300, 1), file("THM_0001.JPG"), 1.0f, 0, 1);
    EXPECT_FALSE(fs::exists(poster())); // not before the shot's image is written
    renderer.updatePosterImage();
    EXPECT_EQ(readAll(poster()), readAll(file("THM_0001.JPG")));
    renderer.makeThumbnail(*makePicture(400, 300, 2), file("THM_0002.JPG"), 1.0f, 2, 1);
    EXPECT_EQ(readAll(poster()), readAll(file("THM_0001.JPG")));
    renderer.updatePosterImage();
    EXPECT_EQ(readAll(poster()), readAll(file("THM_0002.JPG")));
    EXPECT_NE(readAll(file("THM_0001.JPG")), readAll(file("THM_0002.JPG")));
    // A poster is written once per thumbnail: a second update has nothing new to write.
    fs::remove(poster());
    renderer.updatePosterImage();
    EXPECT_FALSE(fs::exists(poster()));
}

TEST_F(ImageRendererTest, OlderPlatformWritesNoPosterImage)
{
    PlatformGenerationScope older(PlatformGeneration::Older);
    renderer.makeThumbnail(*makePicture(400, 300), file("THM_0001.JPG"), 1.0f, 0, 1);
    renderer.updatePosterImage();
    EXPECT_TRUE(fs::exists(file("THM_0001.JPG")));
    EXPECT_FALSE(fs::exists(poster()));
}

TEST_F(ImageRendererTest, ExistingFilesAreNeverOverwrittenAndMissingFoldersAreNotCreated)
{
    kit::LogCapture log;
    std::ofstream(file("IMG_0001.JPG")) << "old";
    FileOutcome refused = renderer.makeImage(*makePicture(1600, 1200), file("IMG_0001.JPG"), 3, 1.0f, 0, 1);
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), (std::vector<uint8_t> { 'o', 'l', 'd' }));
    EXPECT_EQ(refused.status, FileOutcome::Status::NotWritten);

    refused = renderer.makeImage(*makePicture(1600, 1200), media / "missing" / "IMG_0002.JPG", 3, 1.0f, 0, 1);
    EXPECT_FALSE(fs::exists(media / "missing"));
    EXPECT_EQ(refused.status, FileOutcome::Status::NotWritten);
    EXPECT_NE(refused.error.find("IMG_0002.JPG"), std::string::npos);
    EXPECT_TRUE(renderer.makeImage(*makePicture(1600, 1200), file("IMG_0003.JPG"), 3, 1.0f, 0, 1).written());
    EXPECT_TRUE(log.contains("IMG_0001.JPG"));
    EXPECT_TRUE(log.contains("IMG_0002.JPG"));
}

TEST_F(ImageRendererTest, GpsIsWrittenOnlyWithAFixAsUnsignedDegreesAndReferences)
{
    kit::ImageRef picture = makePicture(1600, 1200);
    renderer.makeImage(*picture, file("IMG_none.JPG"), 3, 1.0f, 0, 1);
    EXPECT_FALSE(ExifReader(readAll(file("IMG_none.JPG"))).hasGps());

    // Location services on, no fix yet.
    renderer.setSettings({ media.string(), [] { return std::optional<kit::GpsProperties>(); }, {} });
    renderer.makeImage(*picture, file("IMG_nofix.JPG"), 3, 1.0f, 0, 1);
    EXPECT_FALSE(ExifReader(readAll(file("IMG_nofix.JPG"))).hasGps());

    renderer.setSettings({ media.string(),
        [] {
            return std::optional(kit::GpsProperties { -33.8568, -70.6483, "S", "W" });
        },
        {} });
    renderer.makeImage(*picture, file("IMG_south.JPG"), 3, 1.0f, 0, 1);
    ExifReader exif(readAll(file("IMG_south.JPG")));
    ASSERT_TRUE(exif.hasGps());
    EXPECT_NEAR(exif.degrees(ExifTag(EXIF_TAG_GPS_LATITUDE)), 33.8568, 1e-4);
    EXPECT_NEAR(exif.degrees(ExifTag(EXIF_TAG_GPS_LONGITUDE)), 70.6483, 1e-4);
    EXPECT_EQ(exif.text(ExifTag(EXIF_TAG_GPS_LATITUDE_REF)), "S");
    EXPECT_EQ(exif.text(ExifTag(EXIF_TAG_GPS_LONGITUDE_REF)), "W");

    if (!fs::exists("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool is missing: the read-back by a second reader is skipped";
    std::string command = "/usr/bin/exiftool -n -s3 -EXIF:GPSLatitude -EXIF:GPSLatitudeRef '"
        + file("IMG_south.JPG").string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[256] = {};
    std::string output;
    while (std::fgets(line, sizeof line, pipe))
        output += line;
    pclose(pipe);
    double latitude = std::atof(output.c_str());
    EXPECT_NEAR(latitude, 33.8568, 1e-4) << output;
    EXPECT_NE(output.find("S"), std::string::npos) << output;
}

TEST_F(ImageRendererTest, FailuresPrintTheirMessageAndWriteNothing)
{
    kit::ImageRef picture = makePicture(1600, 1200);
    kit::ImageRef preview = makePicture(400, 300);
    struct Case {
        RenderFaults faults;
        int mode;
        std::string message;
    } cases[] = {
        { { true, false }, 1, "Error allocating color space\n" }, { { false, true }, 1, "Bitmap Context not created!" },
        { { false, true }, 0, "Bitmap Context not created!" }, { { false, true }, 2, "Bitmap Context not created!" },
        { { true, false }, 0, "" }, // the colour space is only made for gray
    };
    for (PlatformGeneration generation : { PlatformGeneration::Reference, PlatformGeneration::Older }) {
        PlatformGenerationScope scope(generation);
        for (const Case& c : cases) {
            SCOPED_TRACE(
                testing::Message() << "mode " << c.mode << " older " << (generation == PlatformGeneration::Older));
            fs::remove_all(media / "DCIM");
            fs::create_directories(media / "DCIM" / ".MISC");
            renderer.setSettings({ media.string(), nullptr, c.faults });
            bool silent = generation == PlatformGeneration::Older || c.message.empty();

            testing::internal::CaptureStderr();
            renderer.makeImage(*picture, file("IMG.JPG"), 1, 2.0f, c.mode, 1);
            std::string imageMessage = testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            renderer.makeThumbnail(*preview, file("THM.JPG"), 2.0f, c.mode, 1);
            renderer.updatePosterImage();
            std::string thumbnailMessage = testing::internal::GetCapturedStderr();

            EXPECT_EQ(imageMessage, silent ? "" : c.message);
            EXPECT_EQ(thumbnailMessage, silent ? "" : c.message);
            bool written = c.message.empty();
            EXPECT_EQ(fs::exists(file("IMG.JPG")), written);
            EXPECT_EQ(fs::exists(file("THM.JPG")), written);
            EXPECT_EQ(fs::exists(poster()), written && generation == PlatformGeneration::Reference);
        }
    }
}

TEST_F(ImageRendererTest, QuickViewIsTheUprightPreviewInRowsOf400Pixels)
{
    kit::ImageRef preview = makeQuadrants(400, 300, 0, 0, 400, 300);
    kit::ImageRef colour = renderer.transformImage(*preview, 270.0f, 1.0f, 0);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->width(), 300);
    EXPECT_EQ(colour->height(), 400);
    EXPECT_EQ(colour->bytesPerRow(), 1600);
    // Turned clockwise: the preview's bottom left is now the top left.
    EXPECT_EQ(corners(*colour, 3), (std::vector<std::string> { "blue", "red", "white", "green" }));

    kit::ImageRef gray = renderer.transformImage(*preview, 270.0f, 1.0f, 1);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->format(), kit::PixelFormat::Gray8);
    EXPECT_EQ(gray->width(), 300);
    EXPECT_EQ(gray->bytesPerRow(), 400);

    // The filters run over the whole buffer, padding included, as they do on any image.
    auto bytes = [](const kit::ImageRef& image) {
        return std::vector<uint8_t>(image->data(), image->data() + image->byteLength());
    };
    kit::ImageRef photo = makePicture(400, 300);
    kit::ImageRef plain = renderer.transformImage(*photo, 270.0f, 1.0f, 0);
    EXPECT_EQ(bytes(renderer.transformImage(*photo, 270.0f, 1.0f, 2)), bytes(sephiaTransform(*plain)));
    EXPECT_EQ(bytes(renderer.transformImage(*photo, 270.0f, 1.0f, 3)), bytes(inverseTransform(*plain)));
    EXPECT_EQ(bytes(renderer.transformImage(*photo, 270.0f, 1.0f, 4)), bytes(singleColorFilter(*plain, 0)));
}

TEST_F(ImageRendererTest, QuickViewIsTurnedAsTheThumbnailFileIs)
{
    // The quick view shows a shot as viewers show its files: the thumbnail's turn for each
    // orientation. A landscape result is fitted across the portrait picture between bars.
    kit::ImageRef preview = makeQuadrants(400, 300, 0, 0, 400, 300);
    struct Case {
        int orientation;
        bool landscape;
        std::vector<std::string> corners; // top left, top right, bottom left, bottom right
    } cases[] = {
        { 3, true, { "red", "green", "blue", "white" } },
        { 4, true, { "white", "blue", "green", "red" } },
        { 2, false, { "green", "white", "red", "blue" } },
        { 1, false, { "blue", "red", "white", "green" } },
        { 0, false, { "blue", "red", "white", "green" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        kit::ImageRef view = renderer.transformImage(*preview, ImageRenderer::quickViewAngle(c.orientation), 1.0f, 0);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->width(), 300);
        ASSERT_EQ(view->height(), 400);
        if (!c.landscape) {
            EXPECT_EQ(corners(*view, 3), c.corners);
            continue;
        }
        auto at = [&](int x, int y) { return std::string(nearestName(view->row(y) + x * 4)); };
        EXPECT_EQ((std::vector<std::string> { at(3, 91), at(296, 91), at(3, 309), at(296, 309) }), c.corners);
        // The bars above and below the fitted picture are black.
        EXPECT_EQ(view->row(0)[0] | view->row(0)[1] | view->row(0)[2], 0);
        EXPECT_EQ(view->row(399)[0] | view->row(399)[1] | view->row(399)[2], 0);
    }
}

TEST_F(ImageRendererTest, QuickViewCropsForTheZoomAndTakesAllBeforeTheFirstShot)
{
    // Zoom 2: the centre 200 × 150 at (100, 75) fills the picture.
    kit::ImageRef centred = makeQuadrants(400, 300, 100, 75, 200, 150);
    kit::ImageRef zoomed = renderer.transformImage(*centred, 270.0f, 2.0f, 0);
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(corners(*zoomed, 1), (std::vector<std::string> { "blue", "red", "white", "green" }));

    // zoomValue is 0 until the first shot: the whole preview, no crash.
    kit::ImageRef whole = makeQuadrants(400, 300, 0, 0, 400, 300);
    kit::ImageRef unzoomed = renderer.transformImage(*whole, 270.0f, 0.0f, 0);
    ASSERT_TRUE(unzoomed);
    EXPECT_EQ(corners(*unzoomed, 1), (std::vector<std::string> { "blue", "red", "white", "green" }));
}

TEST_F(ImageRendererTest, RepeatedShotsReuseNothingThatIsStillHeld)
{
    // A result the caller keeps must not change when the renderer renders again.
    kit::ImageRef first = renderer.transformImage(*makePicture(400, 300, 1), 270.0f, 1.0f, 2);
    std::vector<uint8_t> before(first->data(), first->data() + first->byteLength());
    renderer.transformImage(*makePicture(400, 300, 2), 270.0f, 1.0f, 2);
    EXPECT_EQ(std::vector<uint8_t>(first->data(), first->data() + first->byteLength()), before);

    // Back-to-back image files from one renderer equal those of fresh renderers.
    kit::ImageRef a = makePicture(1600, 1200, 3), b = makePicture(1600, 1200, 4);
    for (int mode : { 2, 4 }) {
        std::string m = std::to_string(mode);
        renderer.makeImage(*a, file("A" + m + ".JPG"), 1, 2.0f, mode, 1);
        renderer.makeImage(*b, file("B" + m + ".JPG"), 1, 2.0f, mode, 1);
        ImageRenderer fresh(renderer.settings());
        fresh.makeImage(*b, file("C" + m + ".JPG"), 1, 2.0f, mode, 1);
        EXPECT_EQ(readAll(file("B" + m + ".JPG")), readAll(file("C" + m + ".JPG"))) << "mode " << mode;
    }
}

TEST_F(ImageRendererTest, RedAccentKeepsARedDiscOnGrayAndNothingElseInTheFullPicture)
{
    // The neighbours above and below are those of the rows around: on 1600-pixel rows a
    // step of the height (1200) would keep the gray 400 pixels beside the disc as well.
    constexpr int width = 1600, height = 1200, cx = 800, cy = 600, radius = 300;
    constexpr int grey = 200, accentGray = (66 * grey + 129 * grey + 25 * grey + 128) >> 8; // 172
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
            p[0] = p[1] = inside ? 0 : grey;
            p[2] = inside ? 255 : grey;
            p[3] = 0xff;
        }
    }
    kit::ImageRef picture = kit::Image::copy(width, height, width * 4, kit::PixelFormat::BGRX, pixels.data());
    renderer.makeImage(*picture, file("IMG_disc.JPG"), 1, 1.0f, 4, 3);
    auto decoded = kit::decodeJpeg(readAll(file("IMG_disc.JPG")));
    ASSERT_TRUE(decoded.ok());
    const kit::Image& image = **decoded;
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    long lostRed = 0, keptGray = 0;
    std::string first;
    // The first and last row keep their colour (no rows around them), and JPEG blurs them
    // into the next: the rows from 16 to 16 before the end are checked.
    for (int y = 16; y < height - 16; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = image.row(y) + x * 4;
            double d = std::hypot(x - cx, y - cy);
            // The edge is left out: there the neighbourhood mixes both, and JPEG spreads the red
            // a few blocks wide.
            bool ok = true;
            if (d < radius - 32) {
                ok = p[2] > 200 && p[1] < 50 && p[0] < 50;
                lostRed += !ok;
            } else if (d > radius + 32) {
                // Nearer the accent's gray (172) than the kept gray (200), with room for JPEG.
                ok = std::abs(p[0] - accentGray) <= 12 && std::abs(p[1] - accentGray) <= 12
                    && std::abs(p[2] - accentGray) <= 12;
                keptGray += !ok;
            }
            if (!ok && first.empty())
                first = testing::PrintToString(std::vector<int> { x, y, p[2], p[1], p[0] });
        }
    }
    EXPECT_EQ(lostRed, 0) << "first wrong pixel (x, y, r, g, b): " << first;
    EXPECT_EQ(keptGray, 0) << "first wrong pixel (x, y, r, g, b): " << first;
}
