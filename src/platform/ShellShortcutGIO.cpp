#include "platform/ShellShortcut.h"

#include "kit/foundation/Log.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace lumivane {

namespace {

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
    void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

Schema lookup(const char* id)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    return Schema(g_settings_schema_source_lookup(source, id, TRUE));
}

std::string stringValue(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

std::vector<std::string> listValue(GSettings* settings, const char* key)
{
    gchar** values = g_settings_get_strv(settings, key);
    std::vector<std::string> result;
    for (gchar** value = values; value && *value; ++value)
        result.emplace_back(*value);
    g_strfreev(values);
    return result;
}

}

std::string ShellShortcut::launchCommand(const std::filesystem::path& program)
{
    gchar* quoted = g_shell_quote(program.c_str());
    std::string command = quoted;
    g_free(quoted);
    return command;
}

std::filesystem::path ShellShortcut::currentProgram()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

bool ShellShortcut::bindLaunchShortcut(const std::filesystem::path& program, std::string_view url)
{
    Schema list = lookup(listSchema);
    Schema entry = lookup(entrySchema);
    if (!list || !entry || !g_settings_schema_has_key(list.get(), listKey)
        || !g_settings_schema_has_key(entry.get(), "binding") || !g_settings_schema_has_key(entry.get(), "command")
        || !g_settings_schema_has_key(entry.get(), "name")) {
        kit::log("start shortcut: " + std::string(url)
            + " is kept in the shell's preferences; this desktop has no custom keyboard shortcuts to start the program "
              "with");
        return false;
    }
    if (program.empty()) {
        kit::log("start shortcut: the program's own path is unknown; no keyboard shortcut bound");
        return false;
    }

    Settings shortcuts(g_settings_new_full(list.get(), nullptr, nullptr));
    std::vector<std::string> paths = listValue(shortcuts.get(), listKey);
    bool listed = false;
    for (const std::string& path : paths) {
        if (path == entryPath) {
            listed = true;
            continue;
        }
        Settings other(g_settings_new_full(entry.get(), nullptr, path.c_str()));
        if (stringValue(other.get(), "binding") == binding) {
            kit::log("start shortcut: " + std::string(binding) + " already starts \"" + stringValue(other.get(), "name")
                + "\" (" + path + "); left as it is, no keyboard shortcut bound");
            return false;
        }
    }

    std::string command = launchCommand(program);
    Settings mine(g_settings_new_full(entry.get(), nullptr, entryPath));
    bool written = g_settings_set_string(mine.get(), "name", name)
        && g_settings_set_string(mine.get(), "command", command.c_str())
        && g_settings_set_string(mine.get(), "binding", binding);
    if (written && !listed) {
        paths.emplace_back(entryPath);
        std::vector<const gchar*> values;
        for (const std::string& path : paths)
            values.push_back(path.c_str());
        values.push_back(nullptr);
        written = g_settings_set_strv(shortcuts.get(), listKey, values.data());
    }
    g_settings_sync();
    if (!written) {
        kit::log("start shortcut: the desktop's keyboard settings refused the shortcut; none bound");
        return false;
    }
    kit::log("start shortcut: bound " + std::string(binding) + " (Ctrl+Alt+C) to start " + command
        + " in the desktop's custom keyboard shortcuts (" + entryPath + ") for " + std::string(url));
    return true;
}

}
