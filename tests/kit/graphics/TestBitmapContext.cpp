#include "kit/graphics/GraphicsContext.h"

#include "PixelHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace kit;
using namespace kit::test;

namespace {

constexpr RGB Red { 255, 0, 0 }, Green { 0, 255, 0 }, Blue { 0, 0, 255 }, White { 255, 255, 255 };

// Quadrants: red top left, green top right, blue bottom left, white bottom right (as the
// rows are stored: the first row is the top).
ImageRef cornerImage(int width, int height)
{
    return makeImage(width, height, [&](int x, int y) {
        bool right = x >= width / 2, bottom = y >= height / 2;
        return bottom ? (right ? White : Blue) : (right ? Green : Red);
    });
}

struct Corners {
    RGB topLeft, topRight, bottomLeft, bottomRight;
};

Corners cornersOf(const Image& image, int inset = 3)
{
    int w = image.width() - 1 - inset, h = image.height() - 1 - inset;
    return { pixelAt(image, inset, inset), pixelAt(image, w, inset), pixelAt(image, inset, h), pixelAt(image, w, h) };
}

}

// The turns the thumbnail and the quick view apply, with the angles narrowed to float as
// the callers pass them. The quick view draws a 400×300 preview into a 300×400 context
// whose rows are 1600 bytes long.
TEST(BitmapContext, DrawingThroughEachTurnPutsTheCornersWhereExpected)
{
    const double pi = double(float(M_PI)), halfPi = double(float(M_PI / 2));
    const double quickViewTurn = double(float(270.0 * 0.017453292519943295));
    struct Case {
        const char* name;
        int width, height, bytesPerRow;
        std::function<void(GraphicsContext&)> transform;
        int imageWidth, imageHeight;
        Corners expected;
    } cases[] = {
        { "none", 75, 75, 300, [](GraphicsContext&) {}, 80, 80, { Red, Green, Blue, White } },
        { "half turn", 75, 75, 300,
            [&](GraphicsContext& c) {
                c.translate(75, 75);
                c.rotate(pi);
            },
            80, 80, { White, Blue, Green, Red } },
        { "quarter turn +π/2", 75, 75, 300,
            [&](GraphicsContext& c) {
                c.translate(75, 0);
                c.rotate(halfPi);
            },
            80, 80, { Green, White, Red, Blue } },
        { "quarter turn −π/2", 75, 75, 300,
            [&](GraphicsContext& c) {
                c.translate(0, 75);
                c.rotate(-halfPi);
            },
            80, 80, { Blue, Red, White, Green } },
        { "quick view 270°", 300, 400, 1600,
            [&](GraphicsContext& c) {
                c.translate(0, 400);
                c.rotate(quickViewTurn);
            },
            400, 300, { Blue, Red, White, Green } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = BitmapContext::create(c.width, c.height, c.bytesPerRow, PixelFormat::BGRX);
        ASSERT_TRUE(context);
        c.transform(*context);
        // The rectangle is in the turned user space, where it covers the whole context.
        double w = c.width == c.height ? c.width : c.height, h = c.width == c.height ? c.height : c.width;
        context->drawImage(*cornerImage(c.imageWidth, c.imageHeight), Rect(0, 0, w, h));
        auto image = context->makeImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        EXPECT_EQ(image->bytesPerRow(), c.bytesPerRow);
        Corners got = cornersOf(*image);
        EXPECT_EQ(got.topLeft, c.expected.topLeft);
        EXPECT_EQ(got.topRight, c.expected.topRight);
        EXPECT_EQ(got.bottomLeft, c.expected.bottomLeft);
        EXPECT_EQ(got.bottomRight, c.expected.bottomRight);
    }
}

TEST(BitmapContext, OriginIsAtTheBottomLeftWithYUp)
{
    auto context = BitmapContext::create(20, 10, 80, PixelFormat::BGRX);
    context->setFillColor(Color::redColor());
    context->fillRect(Rect(0, 0, 5, 2));
    auto image = context->makeImage();
    EXPECT_EQ(pixelAt(*image, 0, 9), Red);
    EXPECT_EQ(pixelAt(*image, 4, 8), Red);
    EXPECT_EQ(pixelAt(*image, 0, 0), (RGB {}));
    EXPECT_EQ(pixelAt(*image, 5, 9), (RGB {}));
}

TEST(BitmapContext, UnscaledPixelAlignedDrawIsAnExactCopy)
{
    // Any smoothing or half-pixel shift would mix these neighbours.
    auto source = makeImage(64, 48, [](int x, int y) {
        return RGB { (x * 37 + y * 11) & 255, (x * y) & 255, (x ^ y) * 4 & 255 };
    });
    auto context = BitmapContext::create(64, 48, 256, PixelFormat::BGRX);
    context->drawImage(*source, Rect(0, 0, 64, 48));
    auto image = context->makeImage();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(pixelAt(*image, x, y), pixelAt(*source, x, y)) << x << "," << y;
}

TEST(BitmapContext, ScalingFillsTheRectangleWithoutDarkEdgesAndInterpolates)
{
    auto source = makeImage(16, 12, [](int, int) { return White; });
    auto context = BitmapContext::create(48, 36, 48 * 4, PixelFormat::BGRX);
    context->drawImage(*source, Rect(0, 0, 48, 36));
    auto image = context->makeImage();
    Corners got = cornersOf(*image, 0);
    for (RGB c : { got.topLeft, got.topRight, got.bottomLeft, got.bottomRight })
        EXPECT_EQ(c, White);

    // Black beside white, ten times wider: a ramp between them, not a hard step.
    auto pair = makeImage(2, 1, [](int x, int) { return x ? White : RGB {}; });
    context->drawImage(*pair, Rect(0, 0, 20, 36));
    image = context->makeImage();
    EXPECT_EQ(pixelAt(*image, 0, 10), (RGB {}));
    EXPECT_EQ(pixelAt(*image, 19, 10), White);
    EXPECT_TRUE(near(pixelAt(*image, 10, 10), (RGB { 140, 140, 140 }), 20)) << pixelAt(*image, 10, 10);
}

TEST(BitmapContext, GrayContextConvertsWithLumaWeights)
{
    // (77·R + 150·G + 29·B + 128) / 256.
    struct Case {
        Color color;
        int gray;
    } cases[] = {
        { Color::redColor(), 77 },
        { Color::greenColor(), 149 },
        { Color::blueColor(), 29 },
        { Color::whiteColor(), 255 },
        { Color::blackColor(), 0 },
        { Color::fromRGBA(0.2, 0.4, 0.6, 1), 92 },
    };
    for (const auto& c : cases) {
        auto context = BitmapContext::create(6, 4, 7, PixelFormat::Gray8);
        ASSERT_TRUE(context);
        context->setFillColor(c.color);
        context->fillRect(Rect(0, 0, 6, 4));
        auto image = context->makeImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format(), PixelFormat::Gray8);
        EXPECT_EQ(image->bytesPerRow(), 7);
        EXPECT_EQ(image->row(3)[5], c.gray) << c.color.red << " " << c.color.green << " " << c.color.blue;
        EXPECT_EQ(context->data()[0], c.gray);
    }
}

TEST(BitmapContext, GrayContextKeepsTheTurnOfAColourImage)
{
    auto context = BitmapContext::create(300, 400, 400, PixelFormat::Gray8);
    context->translate(0, 400);
    context->rotate(double(float(270.0 * 0.017453292519943295)));
    context->drawImage(*cornerImage(400, 300), Rect(0, 0, 400, 300));
    auto image = context->makeImage();
    Corners got = cornersOf(*image);
    EXPECT_EQ(got.topLeft, (RGB { 29, 29, 29 })); // blue
    EXPECT_EQ(got.topRight, (RGB { 77, 77, 77 })); // red
    EXPECT_EQ(got.bottomRight, (RGB { 149, 149, 149 })); // green
    EXPECT_EQ(got.bottomLeft, White);
}

TEST(BitmapContext, RowsCairoCannotUseStillWork)
{
    // 4·5 + 3 bytes a row is not a multiple of four.
    auto context = BitmapContext::create(5, 3, 23, PixelFormat::BGRX);
    ASSERT_TRUE(context);
    context->setFillColor(Color::blueColor());
    context->fillRect(Rect(0, 2, 5, 1)); // the top row
    auto image = context->makeImage();
    EXPECT_EQ(image->bytesPerRow(), 23);
    EXPECT_EQ(pixelAt(*image, 4, 0), Blue);
    EXPECT_EQ(pixelAt(*image, 4, 1), (RGB {}));
}

TEST(BitmapContext, RefusesImpossibleSizes)
{
    EXPECT_FALSE(BitmapContext::create(0, 10, 40, PixelFormat::BGRX));
    EXPECT_FALSE(BitmapContext::create(10, -1, 40, PixelFormat::BGRX));
    EXPECT_FALSE(BitmapContext::create(10, 10, 39, PixelFormat::BGRX));
    EXPECT_FALSE(BitmapContext::create(10, 10, 9, PixelFormat::Gray8));
    EXPECT_FALSE(BitmapContext::create(40000, 10, 160000, PixelFormat::BGRX));
}

TEST(BitmapContext, MakeImageHandsOverTheBufferAndCopiesOnlyWhenDrawnAgain)
{
    auto context = BitmapContext::create(10, 10, 40, PixelFormat::BGRX);
    const uint8_t* buffer = context->data();
    context->setFillColor(Color::redColor());
    context->fillRect(Rect(0, 0, 10, 10));
    auto first = context->makeImage();
    EXPECT_EQ(first->data(), buffer);
    EXPECT_EQ(context->makeImage()->data(), buffer);

    context->setFillColor(Color::greenColor());
    context->fillRect(Rect(0, 0, 10, 10));
    auto second = context->makeImage();
    EXPECT_EQ(pixelAt(*first, 5, 5), Red);
    EXPECT_EQ(pixelAt(*second, 5, 5), Green);
}

TEST(BitmapContext, CopyOnWriteKeepsTransformClipAndPath)
{
    auto context = BitmapContext::create(10, 10, 40, PixelFormat::BGRX);
    context->clipToRect(Rect(0, 0, 5, 10)); // left half
    context->translate(0, 5); // the path below covers the top half
    context->addRect(Rect(0, 0, 10, 5));
    context->setLineWidth(3);
    auto before = context->makeImage();

    context->setFillColor(Color::whiteColor());
    context->fillPath();
    auto image = context->makeImage();
    EXPECT_EQ(pixelAt(*image, 2, 2), White); // top left
    EXPECT_EQ(pixelAt(*image, 7, 2), (RGB {})); // clipped away
    EXPECT_EQ(pixelAt(*image, 2, 7), (RGB {})); // outside the path
    EXPECT_EQ(pixelAt(*before, 2, 2), (RGB {}));
    EXPECT_EQ(context->currentTransform(), AffineTransform::makeTranslation(0, 5));
}

TEST(BitmapContext, SavedStateSurvivesAnImageTakenInside)
{
    auto context = BitmapContext::create(10, 10, 40, PixelFormat::BGRX);
    context->saveGState();
    context->clipToRect(Rect(0, 0, 5, 5));
    auto inside = context->makeImage();
    context->restoreGState();
    context->setFillColor(Color::whiteColor());
    context->fillRect(Rect(0, 0, 10, 10));
    auto image = context->makeImage();
    EXPECT_EQ(pixelAt(*image, 8, 1), White); // the clip was restored away
    EXPECT_EQ(pixelAt(*inside, 8, 1), (RGB {}));
}

// A frame handed to another thread, read there and let go (a crop of it last): the next
// drawing reuses the buffer once every image of it is gone, and only the handover orders
// that drawing after the other thread's reads (the thread-sanitizer build checks it).
TEST(BitmapContext, BufferLentToAnotherThreadIsReusedOnlyWhenAllItsImagesAreGone)
{
    auto context = BitmapContext::create(64, 48, 256, PixelFormat::BGRX);
    const uint8_t* buffer = context->data();
    for (int frame = 0; frame < 20; ++frame) {
        context->setFillColor(frame % 2 ? Color::redColor() : Color::greenColor());
        context->fillRect(Rect(0, 0, 64, 48));
        // Writes of this program's own: the drawing library's are not seen by the sanitizer.
        context->data()[0] = uint8_t(frame);
        auto image = context->makeImage();
        ASSERT_EQ(image->data(), buffer) << "frame " << frame;
        auto crop = image->crop(Rect(0, 0, 16, 16));
        RGB seen {};
        int first = -1;
        std::atomic<bool> held { true };
        std::thread reader([&, image = std::move(image), crop = std::move(crop)]() mutable {
            image.reset();
            first = crop->data()[0];
            seen = pixelAt(*crop, 3, 3);
            crop.reset();
            held.store(false, std::memory_order_relaxed);
        });
        // Unordered on purpose: nothing but the handover orders the write below after the reads.
        while (held.load(std::memory_order_relaxed))
            std::this_thread::yield();
        context->data()[0] = uint8_t(frame + 100);
        EXPECT_EQ(context->data(), buffer) << "frame " << frame;
        reader.join();
        EXPECT_EQ(seen, frame % 2 ? Red : Green);
        EXPECT_EQ(first, frame);
    }

    // Still held: drawing goes to a copy, and the image keeps its pixels.
    auto held = context->makeImage();
    context->setFillColor(Color::whiteColor());
    context->fillRect(Rect(0, 0, 64, 48));
    EXPECT_NE(context->data(), held->data());
    EXPECT_EQ(pixelAt(*held, 5, 5), Red);
    // The image outlives its context.
    context.reset();
    EXPECT_EQ(pixelAt(*held, 60, 40), Red);
}
