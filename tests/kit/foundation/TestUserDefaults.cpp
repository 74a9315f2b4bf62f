#include "TempDirectory.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kit;
using json = nlohmann::json;

namespace {

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

json readJson(const std::filesystem::path& path)
{
    return json::parse(readText(path));
}

}

TEST(UserDefaults, ValuesSurviveASynchronizeAndANewStore)
{
    TempDirectory dir;
    {
        UserDefaults store(dir.path(), "app");
        store.setInteger("ColorMode", 3);
        store.setInteger("PreviewState", 0);
        store.setBool("OptionsBarHidden", true);
        store.setObject("List", json::array({ 1, 2 }));
        EXPECT_EQ(store.integerForKey("ColorMode"), 3); // memory, before any save
        EXPECT_TRUE(store.synchronize());
    }
    UserDefaults store(dir.path(), "app");
    EXPECT_EQ(store.integerForKey("ColorMode"), 3);
    EXPECT_TRUE(store.objectForKey("PreviewState"));
    EXPECT_EQ(store.integerForKey("PreviewState"), 0);
    EXPECT_FALSE(store.objectForKey("TimerMode"));
    EXPECT_TRUE(store.boolForKey("OptionsBarHidden"));
    EXPECT_EQ(store.objectForKey("List"), json::array({ 1, 2 }));
    EXPECT_EQ(readJson(dir / "app.json")["ColorMode"], 3);
}

TEST(UserDefaults, ChangesStayInMemoryUntilSynchronize)
{
    TempDirectory dir;
    UserDefaults store(dir.path(), "app");
    store.setInteger("ColorMode", 4);
    EXPECT_FALSE(std::filesystem::exists(dir / "app.json"));
    UserDefaults other(dir.path(), "app");
    EXPECT_EQ(other.integerForKey("ColorMode"), 0);
    store.removeObjectForKey("ColorMode");
    EXPECT_FALSE(store.objectForKey("ColorMode"));
}

TEST(UserDefaults, ReadsConvertStoredValuesAsTheirTypesAllow)
{
    struct Case {
        const char* stored; // JSON text of the value, null for a missing key
        long integer;
        bool boolean;
        std::optional<std::string> string;
    };
    const Case cases[] = {
        { "42", 42, true, "42" },
        { "0", 0, false, "0" },
        { "-3", -3, true, "-3" },
        { "true", 1, true, "1" },
        { "false", 0, false, "0" },
        { "2.5", 2, true, "2.5" },
        { "\"7\"", 7, true, "7" },
        { "\" 12abc\"", 12, true, " 12abc" },
        { "\"YES\"", 0, true, "YES" },
        { "\"true\"", 0, true, "true" },
        { "\"no\"", 0, false, "no" },
        { "\"\"", 0, false, "" },
        { "[1]", 0, false, std::nullopt },
        { "{\"a\":1}", 0, false, std::nullopt },
        { nullptr, 0, false, std::nullopt },
    };
    TempDirectory dir;
    json domain = json::object();
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].stored)
            domain["k" + std::to_string(i)] = json::parse(cases[i].stored);
    }
    writeText(dir / "app.json", domain.dump());
    UserDefaults store(dir.path(), "app");
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string key = "k" + std::to_string(i);
        const char* what = cases[i].stored ? cases[i].stored : "missing";
        EXPECT_EQ(store.integerForKey(key), cases[i].integer) << what;
        EXPECT_EQ(store.boolForKey(key), cases[i].boolean) << what;
        EXPECT_EQ(store.stringForKey(key), cases[i].string) << what;
    }
}

TEST(UserDefaults, StoredNumberReadsBackThroughStringConversions)
{
    TempDirectory dir;
    UserDefaults store(dir.path(), "app");
    store.setInteger("OptionsBarPageNumber", 2);
    store.setBool("OptionsBarHidden", true);
    EXPECT_EQ(intValue(store.stringForKey("OptionsBarPageNumber")), 2);
    EXPECT_TRUE(boolValue(store.stringForKey("OptionsBarHidden")));
    EXPECT_EQ(intValue(store.stringForKey("Missing")), 0);
    EXPECT_FALSE(boolValue(store.stringForKey("Missing")));
}

TEST(UserDefaults, TextConversions)
{
    struct Case {
        const char* text;
        int integer;
        bool boolean;
    };
    const Case cases[] = {
        { "", 0, false },
        { "0", 0, false },
        { "17", 17, true },
        { "  -4x", -4, true },
        { "+0009", 9, true },
        { "000", 0, false },
        { "abc", 0, false },
        { "Yes", 0, true },
        { "y", 0, true },
        { "True", 0, true },
        { "t", 0, true },
        { "NO", 0, false },
        { "false", 0, false },
        { "99999999999", 2147483647, true },
        { "-99999999999", -2147483647 - 1, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intValue(std::optional<std::string>(c.text)), c.integer) << c.text;
        EXPECT_EQ(boolValue(std::optional<std::string>(c.text)), c.boolean) << c.text;
    }
    EXPECT_EQ(intValue(std::optional<std::string>()), 0);
    EXPECT_FALSE(boolValue(std::optional<std::string>()));
}

TEST(UserDefaults, UnreadableFilesReadAsEmptyWithALogLine)
{
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file
        const char* logged;
    };
    const Case cases[] = {
        { "missing", std::nullopt, "no file" },
        { "corrupt", std::string("{\"ColorMode\": 3,"), "not a JSON object" },
        { "not an object", std::string("[1, 2]"), "not a JSON object" },
        { "empty", std::string(""), "not a JSON object" },
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        if (c.content)
            writeText(dir / "app.json", *c.content);
        LogCapture log;
        UserDefaults store(dir.path(), "app");
        EXPECT_EQ(store.integerForKey("ColorMode"), 0) << c.name;
        EXPECT_FALSE(store.objectForKey("ColorMode")) << c.name;
        EXPECT_EQ(store.integerForKey("Other"), 0) << c.name;
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name; // once, not per read
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << c.name << ": " << lines[0];
    }
}

TEST(UserDefaults, CorruptFileIsKeptAsideBeforeTheFirstSave)
{
    TempDirectory dir;
    const std::string corrupt = "{\"ColorMode\": 3, \"Quiet";
    writeText(dir / "app.json", corrupt);
    LogCapture log;
    UserDefaults store(dir.path(), "app");
    EXPECT_EQ(store.integerForKey("ColorMode"), 0);
    store.setInteger("TimerMode", 2);
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(readText(dir / "app.json.corrupt"), corrupt);
    EXPECT_EQ(readJson(dir / "app.json"), json({ { "TimerMode", 2 } }));
    EXPECT_TRUE(log.contains("app.json.corrupt"));
}

TEST(UserDefaults, SaveKeepsKeysItDidNotChange)
{
    TempDirectory dir;
    writeText(dir / "app.json", R"({"ColorMode": 1, "BurstMode": 1, "Foreign": "x"})");
    UserDefaults store(dir.path(), "app");
    EXPECT_EQ(store.integerForKey("ColorMode"), 1);
    // Someone else writes the domain after it was read here.
    writeText(dir / "app.json", R"({"ColorMode": 1, "BurstMode": 1, "Foreign": "x", "Added": true})");
    store.setInteger("ColorMode", 5);
    store.removeObjectForKey("BurstMode");
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(readJson(dir / "app.json"), json({ { "ColorMode", 5 }, { "Foreign", "x" }, { "Added", true } }));
    EXPECT_TRUE(store.boolForKey("Added"));
    // Nothing changed: nothing written, no temporary file left.
    EXPECT_TRUE(store.synchronize());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "app.json" });
}

TEST(UserDefaults, PersistentDomainsAreReadAndReplacedWhole)
{
    TempDirectory dir;
    UserDefaults store(dir.path(), "app");
    EXPECT_FALSE(store.persistentDomainForName("org.example.shell"));

    writeText(dir / "org.example.shell.json", R"({"Wallpaper": "blue", "SBDoubleTapURL": "old://"})");
    UserDefaults reader(dir.path(), "app");
    auto domain = reader.persistentDomainForName("org.example.shell");
    ASSERT_TRUE(domain);
    (*domain)["SBDoubleTapURL"] = "doubletap://org.example.camera";
    reader.setPersistentDomain(*domain, "org.example.shell");
    EXPECT_EQ(reader.persistentDomainForName("org.example.shell"), domain);
    EXPECT_TRUE(reader.synchronize());
    EXPECT_EQ(readJson(dir / "org.example.shell.json"),
        json({ { "Wallpaper", "blue" }, { "SBDoubleTapURL", "doubletap://org.example.camera" } }));

    LogCapture log;
    reader.setPersistentDomain(json::array(), "org.example.shell");
    EXPECT_TRUE(log.contains("must be a JSON object"));
    EXPECT_EQ(reader.persistentDomainForName("org.example.shell"), domain);

    reader.removePersistentDomainForName("org.example.shell");
    EXPECT_FALSE(reader.persistentDomainForName("org.example.shell"));
    EXPECT_TRUE(reader.synchronize());
    EXPECT_FALSE(std::filesystem::exists(dir / "org.example.shell.json"));
}

TEST(UserDefaults, CorruptPersistentDomainReadsAsMissing)
{
    TempDirectory dir;
    writeText(dir / "org.example.shell.json", "garbage");
    LogCapture log;
    UserDefaults store(dir.path(), "app");
    EXPECT_FALSE(store.persistentDomainForName("org.example.shell"));
    store.setPersistentDomain(json({ { "SBDoubleTapURL", "x" } }), "org.example.shell");
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(readText(dir / "org.example.shell.json.corrupt"), "garbage");
    EXPECT_EQ(readJson(dir / "org.example.shell.json"), json({ { "SBDoubleTapURL", "x" } }));
}

TEST(UserDefaults, SynchronizeReportsAFolderThatCannotBeMade)
{
    TempDirectory dir;
    writeText(dir / "file", "x");
    LogCapture log;
    UserDefaults store(dir / "file/settings", "app");
    store.setInteger("ColorMode", 1);
    EXPECT_FALSE(store.synchronize());
    EXPECT_TRUE(log.contains("cannot create folder"));
    EXPECT_EQ(store.integerForKey("ColorMode"), 1);
}

TEST(UserDefaults, StandardStoreUsesTheConfiguredFolderAndDomain)
{
    TempDirectory dir;
    UserDefaults::setStorageDirectory(dir.path());
    UserDefaults::setApplicationDomain("org.example.camera");
    auto& store = UserDefaults::standardUserDefaults();
    EXPECT_EQ(&store, &UserDefaults::standardUserDefaults());
    store.setInteger("ImageSize", 2);
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(readJson(dir / "org.example.camera.json")["ImageSize"], 2);

    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    auto configHome = saved("XDG_CONFIG_HOME");
    auto home = saved("HOME");
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    UserDefaults::setStorageDirectory({});
    EXPECT_EQ(UserDefaults::storageDirectory(), std::filesystem::path("/somewhere/config/lumivane"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserDefaults::storageDirectory(), std::filesystem::path("/home/someone/.config/lumivane"));
    restore("XDG_CONFIG_HOME", configHome);
    restore("HOME", home);
    UserDefaults::setApplicationDomain("lumivane");
}
