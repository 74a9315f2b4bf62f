#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kit {

// The platform's default encoding for text files: the character set of the user's locale
// (LC_ALL, LC_CTYPE, LANG), as the C library names it ("UTF-8", "ANSI_X3.4-1968" for the
// C locale, "ISO-8859-1", …). Read without changing the process's own locale. Thread-safe.
std::string defaultTextEncoding();
// Tests only: makes defaultTextEncoding() return `encoding`; empty returns to the locale's.
void setDefaultTextEncodingForTesting(std::string encoding);

// The whole file's text converted from `encoding` (an iconv name) to UTF-8. Fails when the
// file cannot be read, the encoding is unknown, or the bytes are not valid in it.
Result<std::string> readTextFile(const std::filesystem::path&, std::string_view encoding);

// `bytes` converted from `encoding` to UTF-8, with the same failures.
Result<std::string> convertToUTF8(std::string_view bytes, std::string_view encoding);

}
