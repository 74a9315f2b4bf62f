#include "kit/graphics/Png.h"

#include "kit/foundation/FileManager.h"
#include "kit/graphics/SurfaceImage.h"

#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace kit {

namespace {

struct Reader {
    std::span<const uint8_t> data;
    size_t position { 0 };
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length)
{
    auto* reader = static_cast<Reader*>(closure);
    if (reader->data.size() - reader->position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data.data() + reader->position, length);
    reader->position += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}

Result<ImageRef> decodePNG(std::span<const uint8_t> bytes)
{
    static constexpr uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (bytes.size() < sizeof signature || std::memcmp(bytes.data(), signature, sizeof signature) != 0)
        return makeError("not a PNG file");
    Reader reader { bytes };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &reader);
    cairo_status_t status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return makeError(std::string("cannot decode PNG: ") + cairo_status_to_string(status));
    }
    ImageRef image = imageFromSurface(surface);
    cairo_surface_destroy(surface);
    if (!image)
        return makeError("cannot decode PNG: unsupported pixel format");
    return image;
}

Result<ImageRef> readPNG(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return makeError("cannot open " + path.string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return makeError("cannot read " + path.string());
    auto result = decodePNG(bytes);
    if (!result)
        return makeError(path.string() + ": " + result.error());
    return result;
}

Result<void> writePNG(const Image& image, const std::filesystem::path& path)
{
    if (image.width() <= 0 || image.height() <= 0)
        return makeError("cannot write an empty image as PNG");
    cairo_surface_t* surface = surfaceForImage(image);
    if (!surface)
        return makeError("cannot write PNG: out of memory");
    std::vector<uint8_t> encoded;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeChunk, &encoded);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return makeError("cannot write " + path.string() + ": " + cairo_status_to_string(status));
    return FileManager::defaultManager().writeFileAtomically(path, encoded, AtomicWrite::ReplaceFile);
}

}
