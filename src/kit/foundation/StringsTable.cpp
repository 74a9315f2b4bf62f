#include "kit/foundation/StringsTable.h"

#include <cctype>
#include <cstdint>

namespace kit {

namespace {

void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 with a byte-order mark to UTF-8; lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        appendUtf8(out, code);
    }
    return out;
}

bool isBareWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '$' || c == '/'
        || c == ':';
}

class Parser {
public:
    explicit Parser(std::string_view text)
        : text_(text)
    {
    }

    Result<std::map<std::string, std::string>> parse()
    {
        std::map<std::string, std::string> table;
        for (;;) {
            if (auto error = skipSpaceAndComments())
                return *error;
            if (atEnd())
                return table;
            auto key = token("a key");
            if (!key)
                return makeError(key.error());
            if (auto error = skipSpaceAndComments())
                return *error;
            if (!atEnd() && peek() == ';') {
                ++pos_;
                table[*key] = *key;
                continue;
            }
            if (atEnd() || peek() != '=')
                return fail("expected '=' after the key \"" + *key + "\"");
            ++pos_;
            if (auto error = skipSpaceAndComments())
                return *error;
            auto value = token("a value");
            if (!value)
                return makeError(value.error());
            if (auto error = skipSpaceAndComments())
                return *error;
            if (atEnd() || peek() != ';')
                return fail("expected ';' after the value of \"" + *key + "\"");
            ++pos_;
            table[key.releaseValue()] = value.releaseValue();
        }
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    int lineAt(size_t position) const
    {
        int line = 1;
        for (size_t i = 0; i < position && i < text_.size(); ++i) {
            if (text_[i] == '\n')
                ++line;
        }
        return line;
    }

    Error fail(const std::string& message, std::optional<size_t> at = std::nullopt) const
    {
        return makeError("line " + std::to_string(lineAt(at.value_or(pos_))) + ": " + message);
    }

    std::optional<Error> skipSpaceAndComments()
    {
        while (!atEnd()) {
            char c = peek();
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (!atEnd() && peek() != '\n')
                    ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                size_t start = pos_;
                size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos)
                    return fail("unterminated comment", start);
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    Result<std::string> token(const char* what)
    {
        if (atEnd())
            return fail(std::string("expected ") + what + " at the end of the table");
        if (peek() == '"')
            return quoted();
        if (!isBareWordCharacter(peek()))
            return fail(std::string("expected ") + what + ", found '" + std::string(1, peek()) + "'");
        size_t start = pos_;
        while (!atEnd() && isBareWordCharacter(peek()))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::optional<uint32_t> hex4()
    {
        if (pos_ + 4 > text_.size())
            return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_ + i];
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            value = value * 16
                + static_cast<uint32_t>(
                    std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        }
        pos_ += 4;
        return value;
    }

    Result<std::string> quoted()
    {
        size_t start = pos_;
        ++pos_;
        std::string out;
        while (!atEnd()) {
            char c = text_[pos_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd())
                break;
            char e = text_[pos_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case '0':
                out += '\0';
                break;
            case 'U':
            case 'u': {
                size_t escape = pos_ - 2;
                auto code = hex4();
                if (!code)
                    return fail("\\U needs four hexadecimal digits", escape);
                if (*code >= 0xD800 && *code < 0xDC00 && pos_ + 6 <= text_.size() && text_[pos_] == '\\'
                    && (text_[pos_ + 1] == 'U' || text_[pos_ + 1] == 'u')) {
                    size_t save = pos_;
                    pos_ += 2;
                    auto low = hex4();
                    if (low && *low >= 0xDC00 && *low < 0xE000) {
                        appendUtf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
                        break;
                    }
                    pos_ = save;
                }
                appendUtf8(out, (*code >= 0xD800 && *code < 0xE000) ? 0xFFFD : *code);
                break;
            }
            default:
                // \" \\ \' and any other character stand for themselves.
                out += e;
            }
        }
        return fail("unterminated string", start);
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}

Result<std::map<std::string, std::string>> parseStringsTable(std::string_view text)
{
    if (text.size() >= 2) {
        auto b0 = static_cast<unsigned char>(text[0]);
        auto b1 = static_cast<unsigned char>(text[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            std::string converted = utf16ToUtf8(text, b0 == 0xFE);
            return Parser(converted).parse();
        }
    }
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return Parser(text).parse();
}

}
