#pragma once

// Checks shared by the tests of the program's rendered images: an image resource is there
// at 1×, 2× and 3×, at its size in points, and the three pictures show the same drawing.

#include "kit/ui/ImageCache.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace arttest {

// The mean of each byte of the picture (b, g, r, alpha), 0 to 255.
inline std::array<double, 4> meanPixel(const kit::Image& image)
{
    std::array<double, 4> sum {};
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            for (int c = 0; c < 4; ++c)
                sum[c] += row[x * 4 + c];
        }
    }
    double count = double(image.width()) * image.height();
    for (auto& value : sum)
        value /= count;
    return sum;
}

inline void expectImageAtEveryScale(const std::string& name, kit::Size points)
{
    SCOPED_TRACE(name);
    kit::ImageRef image = kit::imageNamed(name);
    ASSERT_TRUE(image) << "no image resource";
    EXPECT_EQ(image->size(), points) << "size in points";
    EXPECT_EQ(image->format(), kit::PixelFormat::BGRX);
    EXPECT_TRUE(image->hasAlpha()) << "drawn over the camera picture, so with transparent parts";
    ASSERT_EQ(image->representationScales(), (std::vector<int> { 2, 3 })) << "pictures for scale 2 and 3";
    auto base = meanPixel(*image);
    EXPECT_GT(base[3], 0.5) << "something is drawn";
    for (int scale : { 2, 3 }) {
        const kit::Image& picture = image->representationForScale(scale);
        EXPECT_EQ(picture.width(), int(points.width) * scale);
        EXPECT_EQ(picture.height(), int(points.height) * scale);
        // The same drawing at more pixels: the mean colour and coverage agree closely.
        auto mean = meanPixel(picture);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(mean[c], base[c], 6) << "byte " << c << " at scale " << scale;
    }
}

}
