#pragma once

#include "kit/foundation/Result.h"

#include <map>
#include <string>
#include <string_view>

namespace kit {

// Parses a localised string table:
//     /* comment */  // comment
//     "KEY" = "value";
// Keys and values are quoted strings (or bare words of letters, digits and _ . - $ / :);
// `"KEY";` alone maps the key to itself. Escapes: \" \\ \' \n \t \r \a \b \f \v \0,
// \Uxxxx and \uxxxx (UTF-16 units; surrogate pairs combine). The text is UTF-8; a
// UTF-8 byte-order mark is skipped and UTF-16 text with a byte-order mark is converted.
// A later entry for the same key replaces an earlier one. Errors name the line.
Result<std::map<std::string, std::string>> parseStringsTable(std::string_view text);

}
