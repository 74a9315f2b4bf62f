#pragma once

// Helpers shared by the image I/O tests: synthetic pictures, pixel comparison, temporary
// folders and running command-line tools on files the tests made.

#include "kit/foundation/TempDirectory.h"
#include "kit/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace kit::testing {

// A smooth picture whose channels differ (blue follows x, red follows y, green both), so
// swapped channels or a wrong stride show as a large error. Padding bytes are garbage.
inline ImageRef makeTestImage(int width, int height, PixelFormat format, int padding = 0)
{
    int bpp = bytesPerPixel(format);
    int bytesPerRow = width * bpp + padding;
    std::vector<uint8_t> pixels(size_t(bytesPerRow) * height, 0xAB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[size_t(y) * bytesPerRow + size_t(x) * bpp];
            int fx = width > 1 ? 255 * x / (width - 1) : 128;
            int fy = height > 1 ? 255 * y / (height - 1) : 128;
            if (format == PixelFormat::Gray8) {
                p[0] = uint8_t((fx + fy) / 2);
                continue;
            }
            p[0] = uint8_t(fx);
            p[1] = uint8_t((fx + 255 - fy) / 2);
            p[2] = uint8_t(fy);
            p[3] = 0x5A;
        }
    }
    return Image::copy(width, height, bytesPerRow, format, pixels.data());
}

// Mean absolute difference over the colour channels (the BGRX fourth byte is not compared).
inline double meanAbsoluteError(const Image& a, const Image& b)
{
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    EXPECT_EQ(a.format(), b.format());
    int channels = a.format() == PixelFormat::Gray8 ? 1 : 3;
    int bpp = bytesPerPixel(a.format());
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < channels; ++c)
                sum += std::abs(int(a.row(y)[x * bpp + c]) - int(b.row(y)[x * bpp + c]));
    return sum / (double(a.width()) * a.height() * channels);
}

// The markers of a JPEG's segments from SOI up to and including SOS, in file order
// (0xD8 SOI, 0xE0 APP0, 0xE1 APP1, ...). Stops early on anything malformed.
inline std::vector<uint8_t> segmentMarkers(std::span<const uint8_t> jpeg)
{
    std::vector<uint8_t> markers;
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return markers;
    markers.push_back(0xD8);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        uint8_t marker = jpeg[at + 1];
        markers.push_back(marker);
        if (marker == 0xDA)
            break;
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return markers;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

inline void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

// A PNG whose header claims width × height (8-bit RGB, chunk checksums right) and whose
// image data is a few bytes: what a hostile or broken file looks like to a decoder that
// trusts the header.
inline std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height)
{
    auto crc = [](const uint8_t* data, size_t size) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < size; ++i) {
            c ^= data[i];
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::vector<uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    auto put32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(value >> shift));
    };
    auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        put32(uint32_t(data.size()));
        size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(crc(png.data() + start, png.size() - start));
    };
    std::vector<uint8_t> header;
    for (uint32_t value : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(value >> shift));
    header.insert(header.end(), { 8, 2, 0, 0, 0 });
    chunk("IHDR", header);
    chunk("IDAT", { 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 });
    chunk("IEND", {});
    return png;
}

inline std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(LUMIVANE_TEST_DATA) / "imageio" / name;
}

using TemporaryFolder = ::TempDirectory;

inline bool toolExists(const char* path)
{
    return std::filesystem::exists(path);
}

// A file argument for a shell command. The tests only pass paths they made themselves; any
// character outside this plain set is refused rather than quoted.
inline std::string shellPath(const std::filesystem::path& path)
{
    std::string s = path.string();
    for (char c : s) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
            || c == '_' || c == '-';
        if (!plain) {
            ADD_FAILURE() << "unexpected character in test path " << s;
            return "/nonexistent";
        }
    }
    return "'" + s + "'";
}

struct CommandResult {
    int status { -1 };
    std::string output;
};

enum class StandardError { Collect, PassThrough };

// Runs a fixed command line (tool path and options written in the test, file arguments
// from shellPath) and collects its standard output and, if asked, its standard error.
inline CommandResult runCommand(const std::string& command, StandardError standardError = StandardError::Collect)
{
    CommandResult result;
    FILE* pipe = popen((standardError == StandardError::Collect ? command + " 2>&1" : command).c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

}
