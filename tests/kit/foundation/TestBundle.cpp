#include "TempDirectory.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

const std::filesystem::path fixture = std::filesystem::path(LUMIVANE_TEST_DATA) / "foundation/bundle";

// Sets the locale variables for its lifetime and restores them after.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* language, const char* all, const char* messages, const char* lang)
    {
        const char* values[] = { language, all, messages, lang };
        for (size_t i = 0; i < std::size(names); ++i) {
            const char* old = std::getenv(names[i]);
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            if (values[i])
                ::setenv(names[i], values[i], 1);
            else
                ::unsetenv(names[i]);
        }
    }
    ~LocaleEnvironment()
    {
        for (size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i])
                ::setenv(names[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
    }

private:
    static constexpr const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::optional<std::string> saved_[4];
};

}

TEST(Bundle, LanguageCodesExpandToTheFoldersTried)
{
    using List = std::vector<std::string>;
    struct Case {
        const char* code;
        List expected;
    };
    const Case cases[] = {
        { "ja", { "ja", "Japanese" } },
        { "ja_JP.UTF-8", { "ja_JP", "ja-JP", "ja", "Japanese" } },
        { "de_DE@euro", { "de_DE", "de-DE", "de", "German" } },
        { "pt-BR", { "pt-BR", "pt_BR", "pt" } },
        { "zh_CN", { "zh-Hans", "zh_CN", "zh-CN", "zh" } },
        { "zh_TW", { "zh-Hant", "zh_TW", "zh-TW", "zh" } },
        { "zh_HK.UTF-8", { "zh-Hant", "zh_HK", "zh-HK", "zh" } },
        { "zh-Hant", { "zh-Hant", "zh_Hant", "zh" } },
        { "zh", { "zh-Hans", "zh" } },
        { "C", {} },
        { "POSIX", {} },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bundle::languageCandidates(c.code), c.expected) << c.code;
}

TEST(Bundle, EnvironmentLanguageFollowsThePrecedenceOfTheLocaleVariables)
{
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        { "fr:de", "ja_JP.UTF-8", nullptr, "en_US.UTF-8", "fr" },
        { nullptr, "ja_JP.UTF-8", "de_DE", "en_US.UTF-8", "ja_JP" },
        { "", nullptr, "de_DE.UTF-8@euro", "en_US.UTF-8", "de_DE" },
        { nullptr, nullptr, nullptr, "zh_TW.UTF-8", "zh_TW" },
        { nullptr, nullptr, nullptr, "C.UTF-8", "" },
        { nullptr, nullptr, nullptr, nullptr, "" },
    };
    for (const auto& c : cases) {
        LocaleEnvironment environment(c.language, c.all, c.messages, c.lang);
        EXPECT_EQ(Bundle::environmentLanguage(), c.expected) << (c.lang ? c.lang : "none");
    }
}

TEST(Bundle, LocalizedStringFallsBackThroughLanguagesThenGivesTheValueOrTheKey)
{
    struct Case {
        const char* language;
        const char* key;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        { "ja_JP", "INFOBUTTON", "", "\xE6\x83\x85\xE5\xA0\xB1" },
        { "ja_JP", "ALBUMBUTTON", "", "Album" }, // missing in Japanese: English
        { "ja_JP", "BASEONLY", "", "from the base table" },
        { "ja_JP", "TOPONLY", "", "from the top folder" },
        { "ja_JP", "NOSUCHKEY", "", "NOSUCHKEY" }, // the key itself
        { "ja_JP", "NOSUCHKEY", "Fallback", "Fallback" },
        { "zh_CN", "HELP_FILE", "", "help_zhcn" },
        { "zh-Hans", "HELP_FILE", "", "help_zhcn" },
        { "zh_TW", "HELP_FILE", "", "help_zhtw" },
        { "zh_HK", "HELP_FILE", "", "help_zhtw" },
        { "fr_FR", "HELP_FILE", "", "help_english" },
        { "en", "INFOBUTTON", "", "Info" },
    };
    Bundle bundle(fixture);
    for (const auto& c : cases) {
        bundle.setPreferredLanguage(c.language);
        EXPECT_EQ(bundle.localizedString(c.key, c.value), c.expected) << c.language << " " << c.key;
    }
    bundle.setPreferredLanguage("en");
    EXPECT_EQ(bundle.localizedString("INFOBUTTON", "", "Other"), "Info in another table");
    EXPECT_EQ(bundle.localizedString("TOPONLY", "", "Missing"), "TOPONLY");
}

TEST(Bundle, PreferredLanguageComesFromTheEnvironmentWhenNotSet)
{
    LocaleEnvironment environment(nullptr, nullptr, nullptr, "ja_JP.UTF-8");
    Bundle bundle(fixture);
    EXPECT_EQ(bundle.localizedString("HELP_FILE", ""), "help_japanese");
    EXPECT_EQ(bundle.languageSearchList().front(), "ja_JP");
}

TEST(Bundle, MalformedTableIsLoggedOnceAndReadsAsEmpty)
{
    Bundle bundle(fixture);
    bundle.setPreferredLanguage("bad");
    LogCapture log;
    EXPECT_EQ(bundle.localizedString("INFOBUTTON", ""), "Info");
    EXPECT_EQ(bundle.localizedString("ALBUMBUTTON", ""), "Album");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("line 2"), std::string::npos) << lines[0];
}

TEST(Bundle, PathForResourcePrefersTheLanguageFolder)
{
    struct Case {
        const char* language;
        const char* name;
        const char* type;
        const char* subdirectory;
        const char* expected; // relative to the fixture; null: not found
    };
    const Case cases[] = {
        { "ja", "help_japanese", "html", "", "ja.lproj/help_japanese.html" },
        { "en", "help_japanese", "html", "", "help_japanese.html" },
        { "ja", "help_english", ".html", "", "en.lproj/help_english.html" },
        { "en", "sb_burst.png", "", "", "sb_burst.png" },
        { "en", "sb_color", "png", "images", "images/sb_color.png" },
        { "en", "sb_color", "png", "", nullptr },
        { "en", "nothing", "png", "", nullptr },
        { "en", "", "", "", nullptr },
    };
    Bundle bundle(fixture);
    for (const auto& c : cases) {
        bundle.setPreferredLanguage(c.language);
        auto path = bundle.pathForResource(c.name, c.type, c.subdirectory);
        if (!c.expected) {
            EXPECT_FALSE(path) << c.name;
            continue;
        }
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(*path, (fixture / c.expected).lexically_normal()) << c.name;
    }
}

TEST(Bundle, HasLocalizationForLanguagesWithAFolderAndForEnglish)
{
    const std::pair<const char*, bool> cases[] = {
        { "ja", true },
        { "ja_JP.UTF-8", true },
        { "zh-TW", true },
        { "zh", true },
        { "en", true },
        { "en_GB", true },
        { "xx", false },
        { "de_DE", false },
        { "", false },
    };
    Bundle bundle(fixture);
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(bundle.hasLocalization(code), expected) << code;
    TempDirectory empty;
    Bundle bare(empty.path());
    EXPECT_TRUE(bare.hasLocalization("en")) << "English is the texts' own language";
    EXPECT_FALSE(bare.hasLocalization("ja"));
}

TEST(Bundle, InfoDictionaryGivesTheIdentifier)
{
    Bundle bundle(fixture);
    EXPECT_EQ(bundle.bundleIdentifier(), "org.example.lumivane");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), "3.0");
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("Nothing"));

    TempDirectory empty;
    Bundle bare(empty.path());
    EXPECT_TRUE(bare.infoDictionary().empty());
    EXPECT_EQ(bare.bundleIdentifier(), "");
    EXPECT_EQ(bare.localizedString("KEY", ""), "KEY");
}

TEST(Bundle, ExplicitFolderBeatsTheEnvironment)
{
    TempDirectory fromEnvironment;
    const char* previous = std::getenv("LUMIVANE_RESOURCES");
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("LUMIVANE_RESOURCES", fromEnvironment.path().c_str(), 1);
    Bundle bundle;
    EXPECT_EQ(bundle.resourcePath(), fromEnvironment.path());
    bundle.setResourceDirectory(fixture);
    EXPECT_EQ(bundle.resourcePath(), fixture);
    ::unsetenv("LUMIVANE_RESOURCES");
    bundle.setResourceDirectory({});
    EXPECT_FALSE(bundle.resourcePath().empty()); // the source tree's resources in a build tree
    EXPECT_EQ(&Bundle::mainBundle(), &Bundle::mainBundle());
    if (saved)
        ::setenv("LUMIVANE_RESOURCES", saved->c_str(), 1);
}
