#include "kit/imageio/ImageDecoder.h"

#include "kit/graphics/Png.h"
#include "kit/imageio/JpegDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kit {

namespace {

constexpr uint8_t jpegSignature[] = { 0xFF, 0xD8 };
constexpr uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

bool startsWith(std::span<const uint8_t> data, std::span<const uint8_t> signature)
{
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

uint32_t bigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The IHDR chunk comes first: length 13, "IHDR", width, height (big-endian, 1 to 2^31 - 1).
Result<ImageHeader> readPngHeader(std::span<const uint8_t> data)
{
    if (data.size() < 24 || bigEndian32(data.data() + 8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return makeError("PNG decode: no image header");
    uint32_t width = bigEndian32(data.data() + 16), height = bigEndian32(data.data() + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return makeError("PNG decode: the header gives no valid size");
    return ImageHeader { ImageHeader::Format::PNG, int(width), int(height) };
}

std::string megabytes(uint64_t bytes)
{
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

}

Result<ImageHeader> readImageHeader(std::span<const uint8_t> data)
{
    if (data.empty())
        return makeError("image decode: no data");
    if (startsWith(data, pngSignature))
        return readPngHeader(data);
    if (!startsWith(data, jpegSignature))
        return makeError("image decode: unknown format (neither JPEG nor PNG)");
    auto jpeg = readJpegHeader(data);
    if (!jpeg)
        return makeError(jpeg.error());
    return ImageHeader { ImageHeader::Format::JPEG, jpeg->width, jpeg->height };
}

Result<ImageRef> decodeImage(std::span<const uint8_t> data, const ImageLimits& limits)
{
    auto header = readImageHeader(data);
    if (!header)
        return makeError(header.error());
    if (uint64_t(header->width) * uint64_t(header->height) > limits.maximumPixels)
        return makeError("the picture claims " + std::to_string(header->width) + " × " + std::to_string(header->height)
            + " pixels, more than the " + std::to_string(limits.maximumPixels / (1024 * 1024))
            + " megapixels a picture may have");
    if (header->format == ImageHeader::Format::PNG)
        return decodePNG(data);
    return decodeJpeg(data);
}

Result<ImageRef> decodeImageFile(const std::filesystem::path& path, const ImageLimits& limits)
{
    auto fail = [&](const std::string& why) { return makeError("cannot read image '" + path.string() + "': " + why); };
    // Checked before opening too, as opening some devices already does something.
    auto checkKind = [&](const struct stat& info) -> Result<void> {
        if (S_ISDIR(info.st_mode))
            return fail("it is a folder");
        if (!S_ISREG(info.st_mode))
            return fail("it is not a regular file");
        return {};
    };
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return fail(std::strerror(errno));
    if (auto kind = checkKind(info); !kind)
        return makeError(kind.error());
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    if (::fstat(fd, &info) != 0)
        return fail(std::strerror(errno));
    if (auto kind = checkKind(info); !kind)
        return makeError(kind.error());
    if (uint64_t(info.st_size) > limits.maximumFileBytes)
        return fail("it is " + megabytes(uint64_t(info.st_size)) + ", more than the "
            + megabytes(limits.maximumFileBytes) + " a picture file may be");
    std::vector<uint8_t> bytes(size_t(info.st_size));
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(std::strerror(errno));
        if (n == 0)
            break; // the file shrank: decode what is there, which then fails as truncated
        filled += size_t(n);
    }
    bytes.resize(filled);
    auto image = decodeImage(bytes, limits);
    if (!image)
        return fail(image.error());
    return image;
}

}
