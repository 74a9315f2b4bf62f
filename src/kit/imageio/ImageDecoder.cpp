#include "kit/imageio/ImageDecoder.h"

#include "kit/graphics/Png.h"
#include "kit/imageio/JpegDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace kit {

namespace {

bool startsWith(std::span<const uint8_t> data, std::span<const uint8_t> signature)
{
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

}

Result<ImageRef> decodeImage(std::span<const uint8_t> data)
{
    static constexpr uint8_t jpegSignature[] = { 0xFF, 0xD8 };
    static constexpr uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (data.empty())
        return makeError("image decode: no data");
    if (startsWith(data, jpegSignature))
        return decodeJpeg(data);
    if (startsWith(data, pngSignature))
        return decodePNG(data);
    return makeError("image decode: unknown format (neither JPEG nor PNG)");
}

Result<ImageRef> decodeImageFile(const std::filesystem::path& path)
{
    auto fail = [&](const std::string& why) { return makeError("cannot read image '" + path.string() + "': " + why); };
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return fail("it is a folder");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail(std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return fail("read error");
    auto image = decodeImage(bytes);
    if (!image)
        return fail(image.error());
    return image;
}

}
