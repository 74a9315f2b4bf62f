/*
 * Checks which character set is taken as the default and how bytes in a named encoding become
 * UTF-8. The first test changes LC_ALL through a guard object that restores it at the end of each
 * block; the second compares conversions, where a missing text means that the conversion must
 * fail.
 */
#include "kit/foundation/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace kit;

namespace {

// Sets LC_ALL for one test and puts back what was there.
struct LocaleEnvironment {
    // Empty when the variable was not set, which the destructor answers by unsetting it again. The
    // value is copied because setenv may invalidate the pointer from getenv.
    std::optional<std::string> saved;
    explicit LocaleEnvironment(const char* value)
    {
        if (const char* old = std::getenv("LC_ALL"))
            saved = old;
        setenv("LC_ALL", value, 1);
    }
    ~LocaleEnvironment()
    {
        if (saved)
            setenv("LC_ALL", saved->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
};

}

TEST(TextEncoding, TheDefaultIsTheLocalesCharacterSet)
{
    {
        LocaleEnvironment c("C");
        EXPECT_EQ(defaultTextEncoding(), "ANSI_X3.4-1968");
    }
    {
        LocaleEnvironment utf8("C.UTF-8");
        EXPECT_EQ(defaultTextEncoding(), "UTF-8");
    }
    setDefaultTextEncodingForTesting("ISO-8859-1");
    EXPECT_EQ(defaultTextEncoding(), "ISO-8859-1");
    setDefaultTextEncodingForTesting({});
}

TEST(TextEncoding, ConvertsToUTF8AndRefusesBytesTheEncodingDoesNotHave)
{
    struct Case {
        const char* encoding;
        std::string bytes;
        std::optional<std::string> text;
    };
    // The long case turns 10000 bytes into 20000, so the output outgrows the input.
    const Case cases[] = {
        { "ISO-8859-1", "caf\xe9", "caf\xc3\xa9" },
        { "UTF-8", "caf\xc3\xa9", "caf\xc3\xa9" },
        { "utf8", "\xe5\xb8\xae", "\xe5\xb8\xae" },
        { "UTF-8", "caf\xe9", std::nullopt }, // a Latin-1 byte is no UTF-8
        { "UTF-8", "\xc0\xaf", std::nullopt }, // an overlong '/'
        { "UTF-8", "\xed\xa0\x80", std::nullopt }, // a surrogate
        { "ANSI_X3.4-1968", "plain", "plain" },
        { "ANSI_X3.4-1968", "caf\xc3\xa9", std::nullopt },
        { "NO-SUCH-ENCODING", "x", std::nullopt },
        { "ISO-8859-1", std::string(10000, '\xe9'),
            [] {
                std::string s;
                for (int i = 0; i < 10000; ++i)
                    s += "\xc3\xa9";
                return s;
            }() },
    };
    for (const Case& c : cases) {
        auto converted = convertToUTF8(c.bytes, c.encoding);
        // Stops the test on a mismatch, so the result is read below only when there is one.
        ASSERT_EQ(converted.ok(), c.text.has_value()) << c.encoding << " " << c.bytes.substr(0, 8);
        if (c.text) {
            EXPECT_EQ(*converted, *c.text) << c.encoding;
        }
    }
    EXPECT_FALSE(readTextFile("/nonexistent/help.html", "UTF-8").ok());
}
