/*
 * Checks which picture stands behind an image name at a given scale, first through the image
 * itself and then through what the compositor draws. The fixture writes small solid PNGs, mostly
 * in a different colour for each scale, so one pixel tells which file was used. The main bundle
 * and the image cache are shared by the whole process, so the fixture points them at its own
 * temporary folders before a test and resets them afterwards. The last test moves the built folder
 * around to fix the search order.
 */
#include "kit/ui/ImageCache.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/graphics/PixelHelpers.h"
#include "kit/graphics/Png.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kit;

namespace {

// A solid opaque picture of one colour.
void writeSolid(const std::filesystem::path& path, int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    auto image = kit::test::solidImage(width, height, { r, g, b });
    std::filesystem::create_directories(path.parent_path());
    // A fatal assertion returns only from this helper, so SetUp would carry on after a failed
    // write.
    ASSERT_TRUE(writePNG(*image, path));
}

uint32_t firstPixel(const Image& image)
{
    // Reads four bytes as one native word and masks off the top one, leaving a 0xRRGGBB value like
    // the constants below. One pixel is enough because the pictures are solid.
    uint32_t p;
    std::memcpy(&p, image.row(0), 4);
    return p & 0xffffff;
}

constexpr uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, white = 0xffffff;

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& top = folder.path();
        writeSolid(top / "plain.png", 4, 2, 255, 0, 0);
        writeSolid(top / "sharp.png", 4, 2, 255, 0, 0);
        writeSolid(top / "sharp@2x.png", 8, 4, 0, 255, 0);
        writeSolid(top / "sharp@3x.png", 12, 6, 0, 0, 255);
        writeSolid(top / "half.png", 4, 2, 255, 0, 0);
        writeSolid(top / "half@2x.png", 8, 4, 0, 255, 0);
        writeSolid(top / "wrong.png", 4, 2, 255, 0, 0);
        // Twice 4×2 is 8×4, so a width of 9 does not match.
        writeSolid(top / "wrong@2x.png", 9, 4, 0, 255, 0);
        // The built folder: a picture only it has, and one the resources folder overrides.
        writeSolid(built.path() / "rendered.png", 4, 2, 255, 255, 255);
        writeSolid(built.path() / "rendered@2x.png", 8, 4, 0, 0, 255);
        // Black is expected by no case, so this file shows up as a failure if it wins over the red
        // one in the resources folder.
        writeSolid(built.path() / "sharp.png", 4, 2, 0, 0, 0);
        Bundle::mainBundle().setResourceDirectory(top);
        Bundle::mainBundle().setBuiltResourceDirectory(built.path());
        // Cleared after both folders are set, so that images cached from earlier folders cannot
        // answer for these names.
        clearImageCache();
    }
    void TearDown() override
    {
        Bundle::mainBundle().setResourceDirectory({});
        Bundle::mainBundle().setBuiltResourceDirectory(std::nullopt);
        clearImageCache();
    }
    // TearDown runs before these members are destroyed, so the bundle stops pointing at the
    // folders first.
    TempDirectory folder, built;
};

}

TEST_F(ImageCacheTest, PicksThePictureForTheScaleAndFallsBack)
{
    struct Case {
        const char* name;
        std::vector<int> scales; // representations found
        uint32_t at1, at2, at3; // picture drawn at scale 1, 2, 3
    };
    const Case cases[] = {
        { "sharp", { 2, 3 }, red, green, blue }, { "sharp.png", { 2, 3 }, red, green, blue },
        { "half", { 2 }, red, green, green }, // no 3×: the 2× picture, not the 1× one
        { "plain", {}, red, red, red }, // no variants: the 1× picture everywhere
        { "wrong", {}, red, red, red }, // a 2× of the wrong size is left out
        { "rendered", { 2 }, white, blue, blue }, // only in the built folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRef image = imageNamed(c.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (Size { 4, 2 })) << "the size in points is the 1× picture's";
        // The list holds the extra variants only: scale 1 is not in it, and plain.png alone gives
        // an empty list.
        EXPECT_EQ(image->representationScales(), c.scales);
        EXPECT_EQ(firstPixel(image->representationForScale(1)), c.at1);
        EXPECT_EQ(firstPixel(image->representationForScale(2)), c.at2);
        EXPECT_EQ(firstPixel(image->representationForScale(3)), c.at3);
        EXPECT_EQ(firstPixel(image->representationForScale(1.5)), c.at2) << "between scales: the sharper one";
        EXPECT_EQ(firstPixel(image->representationForScale(0.5)), c.at1);
    }
    EXPECT_FALSE(imageNamed("missing"));
    EXPECT_EQ(imageNamed("sharp"), imageNamed("sharp.png")) << "one image for both names";
    EXPECT_EQ(imageNamed("sharp")->crop(Rect(0, 0, 2, 2))->representationScales(), std::vector<int> {})
        << "a crop shows part of the 1× picture only";
}

TEST_F(ImageCacheTest, TheWindowDrawsThePictureOfItsScale)
{
    auto loop = RunLoop::makeMain(std::make_shared<ManualClock>());
    auto window = Window::create({ 0, 0, 8, 4 });
    auto sharp = ImageView::create(imageNamed("sharp"));
    auto half = ImageView::create(imageNamed("half"));
    // Puts this view in the right half of the 8×4 window, beside the other, so that one rendering
    // shows both pictures.
    half->setFrame({ 4, 0, 4, 2 });
    window->addSubview(sharp);
    window->addSubview(half);
    Compositor compositor;
    struct Case {
        int scale;
        uint32_t sharp, half;
    };
    for (Case c : { Case { 1, red, red }, Case { 2, green, green }, Case { 3, blue, green } }) {
        SCOPED_TRACE(c.scale);
        cairo_surface_t* surface = compositor.render(*window, c.scale);
        // Cairo requires a flush before the surface's memory is read directly.
        cairo_surface_flush(surface);
        auto pixel = [&](double x, double y) {
            // Turns points into pixels: at scale 2 the point (5, 1) is row 2, column 10. The
            // stride counts bytes, so the row is found before the cast to 32-bit pixels.
            auto* row = cairo_image_surface_get_data(surface)
                + size_t(y * c.scale) * cairo_image_surface_get_stride(surface);
            return reinterpret_cast<const uint32_t*>(row)[int(x * c.scale)] & 0xffffff;
        };
        EXPECT_EQ(pixel(1, 1), c.sharp);
        EXPECT_EQ(pixel(5, 1), c.half);
    }
    // Lets go of the window while the loop still exists, then moves the manual clock on so that
    // work due within ten seconds can run.
    window.reset();
    loop->advance(Seconds(10));
}

TEST_F(ImageCacheTest, TheBuiltFolderComesAfterTheResourcesAndCanBeTurnedOff)
{
    auto& bundle = Bundle::mainBundle();
    EXPECT_EQ(firstPixel(*imageNamed("sharp")), red) << "the resources folder wins";
    EXPECT_EQ(bundle.pathForResource("rendered", "png"), (built.path() / "rendered.png").lexically_normal());
    // An empty path turns the built folder off, so a picture found only there is no longer found.
    bundle.setBuiltResourceDirectory(std::filesystem::path());
    EXPECT_FALSE(bundle.pathForResource("rendered", "png"));
    EXPECT_TRUE(bundle.builtResourcePath().empty());
    bundle.setBuiltResourceDirectory(folder.path());
    EXPECT_TRUE(bundle.builtResourcePath().empty()) << "the resources folder is not searched twice";
}
