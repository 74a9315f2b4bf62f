/*
 * Checks how ShellShortcut registers a desktop shortcut that launches the program, reading the
 * result straight from GSettings instead of asking ShellShortcut. The fixture opens the list of
 * custom shortcuts, the program's own entry and an entry that belongs to someone else, and puts
 * them in a known state before each test. One test binds twice and inspects the list, both entries
 * and the log; the other gives the key to the foreign entry first and expects the bind to be
 * refused.
 */
#include "platform/ShellShortcut.h"

#include "kit/foundation/Log.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace lumivane;

namespace {

// Before GIO looks at its schemas for the first time: the stand-in schema, values kept in
// memory, never the machine's own keyboard settings.
const bool privateSettings = [] {
    // The last argument, 1, replaces a value inherited from the caller's environment. The
    // initializer runs during static initialization, ahead of the first g_settings_new in SetUp.
    setenv("GSETTINGS_SCHEMA_DIR", LUMIVANE_TEST_SCHEMA_DIR, 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return true;
}();

std::vector<std::string> strings(GSettings* settings, const char* key)
{
    // The caller owns the null-terminated array and its strings, so they are copied out before
    // g_strfreev releases both.
    gchar** values = g_settings_get_strv(settings, key);
    std::vector<std::string> result;
    for (gchar** v = values; v && *v; ++v)
        result.emplace_back(*v);
    g_strfreev(values);
    return result;
}

std::string joined(const kit::LogCapture& log)
{
    std::string all;
    for (const auto& line : log.lines())
        all += line + "\n";
    return all;
}

std::string text(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    std::string result = value;
    g_free(value);
    return result;
}

struct ShellShortcutTest : ::testing::Test {
    static constexpr const char* other = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

    GSettings* list { nullptr };
    GSettings* mine { nullptr };
    GSettings* theirs { nullptr };

    void SetUp() override
    {
        ASSERT_TRUE(privateSettings);
        list = g_settings_new(ShellShortcut::listSchema);
        mine = g_settings_new_with_path(ShellShortcut::entrySchema, ShellShortcut::entryPath);
        theirs = g_settings_new_with_path(ShellShortcut::entrySchema, other);
        // The memory backend lasts as long as the process, so what an earlier test bound would
        // still be there. The list needs no reset because it is overwritten below.
        for (GSettings* s : { mine, theirs })
            for (const char* key : { "name", "command", "binding" })
                g_settings_reset(s, key);
        // Someone's own shortcut is there already.
        const gchar* paths[] = { other, nullptr };
        g_settings_set_strv(list, ShellShortcut::listKey, paths);
        g_settings_set_string(theirs, "name", "Terminal");
        g_settings_set_string(theirs, "command", "x-terminal-emulator");
        g_settings_set_string(theirs, "binding", "<Primary><Alt>t");
    }
    void TearDown() override
    {
        for (GSettings* s : { list, mine, theirs })
            g_object_unref(s);
    }
};

}

TEST_F(ShellShortcutTest, BindsOneEntryThatStartsTheProgramAndKeepsTheOtherShortcuts)
{
    // A path a shell would split or expand: it must come back as one argument, unchanged.
    const std::filesystem::path program = "/opt/my apps/it's $HOME; rm -rf ~/lumivane";
    kit::LogCapture log;
    // The second press must find the entry already listed: the list stays at two paths, with the
    // foreign one still first, and doesn't grow to three.
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(ShellShortcut::bindLaunchShortcut(program, "doubletap://org.lumivane.camera"));
        EXPECT_EQ(strings(list, ShellShortcut::listKey), (std::vector<std::string> { other, ShellShortcut::entryPath }))
            << "press " << press;
    }
    EXPECT_EQ(text(mine, "name"), "Lumivane");
    EXPECT_EQ(text(mine, "binding"), "<Primary><Alt>c");
    EXPECT_EQ(text(theirs, "binding"), "<Primary><Alt>t");
    EXPECT_EQ(text(theirs, "command"), "x-terminal-emulator");

    // The desktop parses the command into arguments without a shell.
    gint argc = 0;
    gchar** argv = nullptr;
    // Parsing undoes the quoting in the stored command. A path left unquoted would split at the
    // space in "my apps" and give an argc above 1.
    ASSERT_TRUE(g_shell_parse_argv(text(mine, "command").c_str(), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 1);
    EXPECT_EQ(std::string(argv[0]), program.string());
    g_strfreev(argv);
    EXPECT_TRUE(log.contains("start shortcut: bound <Primary><Alt>c (Ctrl+Alt+C) to start " + text(mine, "command")))
        << joined(log);
}

TEST_F(ShellShortcutTest, AKeyAnotherShortcutUsesIsLeftToIt)
{
    // Takes the key before the bind, replacing the <Primary><Alt>t set in SetUp, so the two
    // shortcuts collide.
    g_settings_set_string(theirs, "binding", ShellShortcut::binding);
    kit::LogCapture log;
    EXPECT_FALSE(ShellShortcut::bindLaunchShortcut("/usr/bin/lumivane", "doubletap://org.lumivane.camera"));
    // A refused bind leaves no half-made entry: the list still holds one path and the command
    // reads as it did after the reset.
    EXPECT_EQ(strings(list, ShellShortcut::listKey), std::vector<std::string> { other });
    EXPECT_EQ(text(mine, "command"), "");
    EXPECT_EQ(text(theirs, "command"), "x-terminal-emulator");
    EXPECT_TRUE(log.contains("already starts \"Terminal\"")) << joined(log);
}
