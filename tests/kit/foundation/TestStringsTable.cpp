#include "kit/foundation/StringsTable.h"

#include <gtest/gtest.h>

using namespace kit;
using Table = std::map<std::string, std::string>;

TEST(StringsTable, ParsesEntriesCommentsAndEscapes)
{
    struct Case {
        const char* name;
        std::string text;
        Table expected;
    };
    const Case cases[] = {
        { "empty", "", {} },
        { "only comments", "/* a\n b */ // line\n", {} },
        { "one entry", "\"INFOBUTTON\" = \"Info\";", { { "INFOBUTTON", "Info" } } },
        { "spacing and comments between tokens", "  \"A\"/*x*/=// y\n \"B\" ;\n\"C\"=\"D\";",
            { { "A", "B" }, { "C", "D" } } },
        { "escapes", R"("K" = "q\" b\\ n\n t\t r\r s\' x\z";)", { { "K", "q\" b\\ n\n t\t r\r s' xz" } } },
        { "unicode escapes", R"("K" = "\U00E9\u20AC\UD83D\UDE00";)",
            { { "K", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" } } },
        { "lone surrogate", R"("K" = "\UD83D!";)", { { "K", "\xEF\xBF\xBD!" } } },
        { "UTF-8 text and byte-order mark", "\xEF\xBB\xBF\"K\" = \"\xE6\x97\xA5\xE6\x9C\xAC\";",
            { { "K", "\xE6\x97\xA5\xE6\x9C\xAC" } } },
        { "bare words", "HELP_FILE = help_zhcn;", { { "HELP_FILE", "help_zhcn" } } },
        { "key alone maps to itself", "\"OK\";", { { "OK", "OK" } } },
        { "later entry wins", "\"A\" = \"1\"; \"A\" = \"2\";", { { "A", "2" } } },
        { "comment markers inside strings", "\"A\" = \"/* not */ // a comment\";",
            { { "A", "/* not */ // a comment" } } },
        { "UTF-16 little endian", std::string("\xFF\xFE\"\0K\0\"\0=\0\"\0\xE9\0\"\0;\0", 18), { { "K", "\xC3\xA9" } } },
    };
    for (const auto& c : cases) {
        auto result = parseStringsTable(c.text);
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

TEST(StringsTable, MalformedInputNamesTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        { "\"A\" = \"1\";\n\"B\" \"2\";", "line 2: expected '=' after the key \"B\"" },
        { "\"A\" = \"1\"\n\"B\" = \"2\";", "line 2: expected ';' after the value of \"A\"" },
        { "\n\n\"A\" = \"unterminated;\n", "line 3: unterminated string" },
        { "\"A\" = \"1\";\n/* open", "line 2: unterminated comment" },
        { "\"A\" = ;", "line 1: expected a value, found ';'" },
        { "\"A\" =", "line 1: expected a value at the end of the table" },
        { "\"A\" = \"\\U12G4\";", "line 1: \\U needs four hexadecimal digits" },
    };
    for (const auto& c : cases) {
        auto result = parseStringsTable(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}
