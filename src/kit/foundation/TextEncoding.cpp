#include "kit/foundation/TextEncoding.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <sstream>

namespace kit {

namespace {

std::mutex overrideMutex;
std::string encodingOverride; // guarded by overrideMutex

bool isUTF8Name(std::string_view name)
{
    std::string lower;
    for (char c : name)
        if (c != '-' && c != '_')
            lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf8";
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}

std::string defaultTextEncoding()
{
    {
        std::lock_guard lock(overrideMutex);
        if (!encodingOverride.empty())
            return encodingOverride;
    }
    // The user's locale as the environment names it, looked at in a locale object of its
    // own so the process's locale (and with it number formatting) stays as it is.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (!locale)
        return "ANSI_X3.4-1968"; // the environment names no installed locale: the C locale's
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset.empty() ? "ANSI_X3.4-1968" : codeset;
}

void setDefaultTextEncodingForTesting(std::string encoding)
{
    std::lock_guard lock(overrideMutex);
    encodingOverride = std::move(encoding);
}

Result<std::string> convertToUTF8(std::string_view bytes, std::string_view encoding)
{
    if (isUTF8Name(encoding)) {
        if (!isValidUTF8(bytes))
            return Error { "the text is not valid UTF-8" };
        return std::string(bytes);
    }
    iconv_t converter = iconv_open("UTF-8", std::string(encoding).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return Error { "unknown text encoding " + std::string(encoding) };
    std::string result;
    std::string input(bytes);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        int error = errno;
        result.append(buffer, size_t(out - buffer));
        if (done == size_t(-1) && error != E2BIG) {
            iconv_close(converter);
            return Error { "the text is not valid " + std::string(encoding) + " at byte "
                + std::to_string(input.size() - inLeft) };
        }
    }
    iconv_close(converter);
    return result;
}

Result<std::string> readTextFile(const std::filesystem::path& path, std::string_view encoding)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error { "cannot open " + path.string() + ": " + std::strerror(errno) };
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad())
        return Error { "cannot read " + path.string() };
    auto text = convertToUTF8(bytes.str(), encoding);
    if (!text)
        return Error { path.string() + ": " + text.error() };
    return text.releaseValue();
}

}
