#include "kit/imageio/ExifBuilder.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace kit {

namespace {

constexpr ExifByteOrder byteOrder = EXIF_BYTE_ORDER_INTEL;
// Largest APP1 payload the segment's 16-bit length can describe (the length counts itself).
constexpr size_t maxSegmentPayload = 65533;

struct ExifMemUnref {
    void operator()(ExifMem* m) const { exif_mem_unref(m); }
};
struct ExifDataUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Adds a new entry of the given format and count to `ifd`, with zeroed data the caller then
// fills. The tag is set before adding, since the content refuses a tag it already holds and
// a fresh entry's tag 0 would collide with GPSVersionID. Null when allocation fails.
unsigned char* addEntry(ExifMem* mem, ExifContent* ifd, ExifTag tag, ExifFormat format, unsigned long components)
{
    ExifEntry* entry = exif_entry_new_mem(mem);
    if (!entry)
        return nullptr;
    size_t size = exif_format_get_size(format) * components;
    auto* data = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(size)));
    if (!data) {
        exif_entry_unref(entry);
        return nullptr;
    }
    std::memset(data, 0, size);
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    entry->data = data;
    entry->size = static_cast<unsigned int>(size);
    exif_content_add_entry(ifd, entry);
    bool added = entry->parent == ifd;
    exif_entry_unref(entry); // The content holds its own reference.
    assert(added && "EXIF tag added twice to one IFD");
    return added ? data : nullptr;
}

// Degrees as degrees/1, minutes/1, seconds×10000/10000: a resolution of 1/36 000 000 of a
// degree. Rounding the whole value once keeps 59.99995 seconds from being written as 60.
void setDegrees(unsigned char* data, double degrees)
{
    constexpr int64_t unitsPerSecond = 10000;
    constexpr int64_t unitsPerMinute = 60 * unitsPerSecond;
    constexpr int64_t unitsPerDegree = 60 * unitsPerMinute;
    int64_t total = std::llround(degrees * double(unitsPerDegree));
    ExifRational parts[3] = {
        { ExifLong(total / unitsPerDegree), 1 },
        { ExifLong(total % unitsPerDegree / unitsPerMinute), 1 },
        { ExifLong(total % unitsPerMinute), ExifLong(unitsPerSecond) },
    };
    size_t step = exif_format_get_size(EXIF_FORMAT_RATIONAL);
    for (size_t i = 0; i < 3; ++i)
        exif_set_rational(data + i * step, byteOrder, parts[i]);
}

// EXIF 2.31's offset tags; libexif 0.6.24 has no names for them. ASCII, 7 bytes with the NUL.
constexpr ExifTag tagOffsetTime = ExifTag(0x9010);
constexpr ExifTag tagOffsetTimeOriginal = ExifTag(0x9011);
constexpr ExifTag tagOffsetTimeDigitized = ExifTag(0x9012);
// Longest text written into one of the capture's ASCII tags.
constexpr size_t maxTextLength = 255;

bool matchesPattern(const std::string& text, std::string_view pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : pattern[i] == '+' ? (text[i] != '+' && text[i] != '-') : text[i] != pattern[i])
            return false;
    }
    return true;
}

Result<void> validateCapture(const CaptureProperties& c)
{
    if (!c.dateTime.empty() && !matchesPattern(c.dateTime, "9999:99:99 99:99:99"))
        return makeError("EXIF: date and time '" + c.dateTime + "' is not YYYY:MM:DD HH:MM:SS");
    if (!c.utcOffset.empty() && !matchesPattern(c.utcOffset, "+99:99"))
        return makeError("EXIF: UTC offset '" + c.utcOffset + "' is not +HH:MM or -HH:MM");
    if (c.subSeconds.size() > 9 || c.subSeconds.find_first_not_of("0123456789") != std::string::npos)
        return makeError("EXIF: fraction of a second '" + c.subSeconds + "' is not up to nine digits");
    for (const std::string* text : { &c.make, &c.model, &c.software }) {
        if (text->size() > maxTextLength)
            return makeError("EXIF: text of " + std::to_string(text->size()) + " bytes is longer than "
                + std::to_string(maxTextLength));
        for (char ch : *text) {
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
                return makeError("EXIF: text '" + *text + "' is not printable ASCII");
        }
    }
    return {};
}

Result<void> validate(const ImageProperties& p, int components)
{
    if (auto capture = validateCapture(p.capture); !capture)
        return capture;
    if (components != 1 && components != 3)
        return makeError("EXIF: unsupported number of components " + std::to_string(components));
    if (p.orientation < 1 || p.orientation > 8)
        return makeError("EXIF: orientation " + std::to_string(p.orientation) + " is not between 1 and 8");
    if (p.pixelWidth < 1 || p.pixelWidth > 65535 || p.pixelHeight < 1 || p.pixelHeight > 65535)
        return makeError("EXIF: pixel size " + std::to_string(p.pixelWidth) + "x" + std::to_string(p.pixelHeight)
            + " is out of range");
    if (!p.gps)
        return {};
    const GpsProperties& g = *p.gps;
    // Written as !(in range) so that NaN fails too.
    if (!(g.latitude >= 0 && g.latitude <= 90))
        return makeError("EXIF: GPS latitude " + std::to_string(g.latitude) + " is not between 0 and 90 degrees");
    if (!(g.longitude >= 0 && g.longitude <= 180))
        return makeError("EXIF: GPS longitude " + std::to_string(g.longitude) + " is not between 0 and 180 degrees");
    if (g.latitudeRef != "N" && g.latitudeRef != "S")
        return makeError("EXIF: GPS latitude reference '" + g.latitudeRef + "' is not N or S");
    if (g.longitudeRef != "E" && g.longitudeRef != "W")
        return makeError("EXIF: GPS longitude reference '" + g.longitudeRef + "' is not E or W");
    return {};
}

}

Result<std::vector<uint8_t>> buildExifSegment(const ImageProperties& properties, int components)
{
    if (auto valid = validate(properties, components); !valid)
        return makeError(valid.error());

    std::unique_ptr<ExifMem, ExifMemUnref> mem(exif_mem_new_default());
    if (!mem)
        return makeError("EXIF: out of memory");
    std::unique_ptr<ExifData, ExifDataUnref> exif(exif_data_new_mem(mem.get()));
    if (!exif)
        return makeError("EXIF: out of memory");
    // Every entry is written by hand: no automatic fixing on our behalf.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_data_type(exif.get(), EXIF_DATA_TYPE_COMPRESSED);
    // Set before any entry exists: each value below is encoded in this byte order.
    exif_data_set_byte_order(exif.get(), byteOrder);

    ExifMem* m = mem.get();
    ExifContent* ifd0 = exif->ifd[EXIF_IFD_0];
    ExifContent* exifIfd = exif->ifd[EXIF_IFD_EXIF];
    ExifContent* gpsIfd = exif->ifd[EXIF_IFD_GPS];
    bool ok = true;
    auto setShort = [&](ExifContent* ifd, ExifTag tag, ExifShort value) {
        unsigned char* d = addEntry(m, ifd, tag, EXIF_FORMAT_SHORT, 1);
        if (!d)
            return void(ok = false);
        exif_set_short(d, byteOrder, value);
    };
    auto setLong = [&](ExifContent* ifd, ExifTag tag, ExifLong value) {
        unsigned char* d = addEntry(m, ifd, tag, EXIF_FORMAT_LONG, 1);
        if (!d)
            return void(ok = false);
        exif_set_long(d, byteOrder, value);
    };
    auto setRational = [&](ExifContent* ifd, ExifTag tag, ExifRational value) {
        unsigned char* d = addEntry(m, ifd, tag, EXIF_FORMAT_RATIONAL, 1);
        if (!d)
            return void(ok = false);
        exif_set_rational(d, byteOrder, value);
    };
    // Raw bytes (UNDEFINED, BYTE or ASCII); ASCII counts must include the terminating NUL.
    auto setBytes = [&](ExifContent* ifd, ExifTag tag, ExifFormat format, std::span<const uint8_t> bytes) {
        unsigned char* d = addEntry(m, ifd, tag, format, bytes.size());
        if (!d)
            return void(ok = false);
        std::memcpy(d, bytes.data(), bytes.size());
    };
    auto setDegreesEntry = [&](ExifTag tag, double degrees) {
        unsigned char* d = addEntry(m, gpsIfd, tag, EXIF_FORMAT_RATIONAL, 3);
        if (!d)
            return void(ok = false);
        setDegrees(d, degrees);
    };

    auto ascii = [](const std::string& s) {
        std::vector<uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        return bytes;
    };
    auto setText = [&](ExifContent* ifd, ExifTag tag, const std::string& text) {
        if (!text.empty())
            setBytes(ifd, tag, EXIF_FORMAT_ASCII, ascii(text));
    };
    const CaptureProperties& capture = properties.capture;

    setText(ifd0, EXIF_TAG_MAKE, capture.make);
    setText(ifd0, EXIF_TAG_MODEL, capture.model);
    setShort(ifd0, EXIF_TAG_ORIENTATION, ExifShort(properties.orientation));
    setRational(ifd0, EXIF_TAG_X_RESOLUTION, { 72, 1 });
    setRational(ifd0, EXIF_TAG_Y_RESOLUTION, { 72, 1 });
    setShort(ifd0, EXIF_TAG_RESOLUTION_UNIT, 2); // Inches.
    setText(ifd0, EXIF_TAG_SOFTWARE, capture.software);
    // The file is written when the picture is taken: one moment for all three dates.
    setText(ifd0, EXIF_TAG_DATE_TIME, capture.dateTime);
    setShort(ifd0, EXIF_TAG_YCBCR_POSITIONING, 1); // Centred.

    // 2.31: the version that has the UTC offset tags.
    static constexpr uint8_t exifVersion[] = { '0', '2', '3', '1' };
    static constexpr uint8_t flashpixVersion[] = { '0', '1', '0', '0' };
    // Which component is which: Y, Cb, Cr for colour; Y alone for gray (0 = absent).
    static constexpr uint8_t colourComponents[] = { 1, 2, 3, 0 };
    static constexpr uint8_t grayComponents[] = { 1, 0, 0, 0 };
    setBytes(exifIfd, EXIF_TAG_EXIF_VERSION, EXIF_FORMAT_UNDEFINED, exifVersion);
    setBytes(exifIfd, EXIF_TAG_COMPONENTS_CONFIGURATION, EXIF_FORMAT_UNDEFINED,
        components == 1 ? std::span<const uint8_t>(grayComponents) : std::span<const uint8_t>(colourComponents));
    setBytes(exifIfd, EXIF_TAG_FLASH_PIX_VERSION, EXIF_FORMAT_UNDEFINED, flashpixVersion);
    setText(exifIfd, EXIF_TAG_DATE_TIME_ORIGINAL, capture.dateTime);
    setText(exifIfd, EXIF_TAG_DATE_TIME_DIGITIZED, capture.dateTime);
    if (!capture.dateTime.empty()) {
        setText(exifIfd, tagOffsetTime, capture.utcOffset);
        setText(exifIfd, tagOffsetTimeOriginal, capture.utcOffset);
        setText(exifIfd, tagOffsetTimeDigitized, capture.utcOffset);
        setText(exifIfd, EXIF_TAG_SUB_SEC_TIME, capture.subSeconds);
        setText(exifIfd, EXIF_TAG_SUB_SEC_TIME_ORIGINAL, capture.subSeconds);
        setText(exifIfd, EXIF_TAG_SUB_SEC_TIME_DIGITIZED, capture.subSeconds);
    }
    setShort(exifIfd, EXIF_TAG_COLOR_SPACE, 1); // sRGB.
    setLong(exifIfd, EXIF_TAG_PIXEL_X_DIMENSION, ExifLong(properties.pixelWidth));
    setLong(exifIfd, EXIF_TAG_PIXEL_Y_DIMENSION, ExifLong(properties.pixelHeight));

    if (properties.gps) {
        const GpsProperties& gps = *properties.gps;
        // The GPS tag names share numbers with interoperability tags; the casts pick the GPS meaning.
        static constexpr uint8_t gpsVersion[] = { 2, 2, 0, 0 };
        setBytes(gpsIfd, ExifTag(EXIF_TAG_GPS_VERSION_ID), EXIF_FORMAT_BYTE, gpsVersion);
        setBytes(gpsIfd, ExifTag(EXIF_TAG_GPS_LATITUDE_REF), EXIF_FORMAT_ASCII, ascii(gps.latitudeRef));
        setDegreesEntry(ExifTag(EXIF_TAG_GPS_LATITUDE), gps.latitude);
        setBytes(gpsIfd, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), EXIF_FORMAT_ASCII, ascii(gps.longitudeRef));
        setDegreesEntry(ExifTag(EXIF_TAG_GPS_LONGITUDE), gps.longitude);
    }
    if (!ok)
        return makeError("EXIF: could not create an entry (out of memory)");

    unsigned char* payload = nullptr;
    unsigned int payloadSize = 0;
    exif_data_save_data(exif.get(), &payload, &payloadSize);
    if (!payload || payloadSize == 0)
        return makeError("EXIF: could not serialise the EXIF data");
    // Allocated through our ExifMem; freed through it when this scope ends.
    struct PayloadFree {
        ExifMem* mem;
        unsigned char* bytes;
        ~PayloadFree() { exif_mem_free(mem, bytes); }
    } freePayload { m, payload };

    // A few hundred bytes in practice; anything near the limit is a fault here.
    assert(payloadSize <= maxSegmentPayload && "EXIF payload too large for one APP1 segment");
    if (payloadSize > maxSegmentPayload)
        return makeError("EXIF: payload of " + std::to_string(payloadSize) + " bytes does not fit one APP1 segment");

    size_t length = payloadSize + 2;
    std::vector<uint8_t> segment;
    segment.reserve(payloadSize + 4);
    segment.push_back(0xFF);
    segment.push_back(0xE1);
    segment.push_back(uint8_t(length >> 8));
    segment.push_back(uint8_t(length & 0xFF));
    segment.insert(segment.end(), payload, payload + payloadSize);
    return segment;
}

CaptureProperties CaptureProperties::at(std::chrono::system_clock::time_point moment)
{
    using namespace std::chrono;
    const auto sinceEpoch = moment.time_since_epoch();
    auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    const std::time_t t = std::time_t(seconds.count());
    std::tm local {};
    CaptureProperties result;
    if (!localtime_r(&t, &local))
        return result;
    char date[64];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Years past 9999 do not fit the format: no date rather than a wrong one.
    if (std::strlen(date) != 19)
        return result;
    result.dateTime = date;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%03d", int(millis));
    result.subSeconds = fraction;
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char offset[32];
    std::snprintf(
        offset, sizeof offset, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
    result.utcOffset = offset;
    return result;
}

size_t exifInsertionOffset(std::span<const uint8_t> jpeg)
{
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return 0;
    size_t offset = 2;
    // A JFIF APP0 segment: FF E0, length, "JFIF\0".
    static constexpr uint8_t jfif[] = { 'J', 'F', 'I', 'F', 0 };
    if (jpeg.size() >= offset + 9 && jpeg[offset] == 0xFF && jpeg[offset + 1] == 0xE0
        && std::memcmp(&jpeg[offset + 4], jfif, sizeof jfif) == 0) {
        size_t length = size_t(jpeg[offset + 2]) << 8 | jpeg[offset + 3];
        if (length >= 2 && offset + 2 + length <= jpeg.size())
            offset += 2 + length;
    }
    return offset;
}

}
