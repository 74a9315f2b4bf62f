#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumivane {

// The desktop's side of the start shortcut: once the user has confirmed it, the shell's
// preferences (a settings domain the application writes) hold the address that starts the
// application, and where the desktop offers custom keyboard shortcuts — GNOME's, kept in
// GSettings, when their schema is installed — a shortcut that starts this program is bound
// as well. Elsewhere the log says that the desktop has no such shortcut. Main thread.
class ShellShortcut {
public:
    // The keys pressed together, in GTK's accelerator form: Ctrl+Alt+C.
    static constexpr const char* binding = "<Primary><Alt>c";
    // The name shown in the desktop's keyboard settings.
    static constexpr const char* name = "Lumivane";
    // GNOME's list of custom shortcuts and the schema of one entry.
    static constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* listKey = "custom-keybindings";
    static constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    // This program's entry: one fixed path, so binding again rewrites it.
    static constexpr const char* entryPath
        = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumivane/";

    // Binds the shortcut to start `program`, or says why not; `url` is the address the
    // shell's preferences now hold, for the log. True when a shortcut is bound. A binding
    // already used by another custom shortcut is left to it.
    static bool bindLaunchShortcut(const std::filesystem::path& program, std::string_view url);

    // The command the shortcut runs: the program's path quoted for the desktop's command
    // parser (no shell reads it), so any character of the path stays part of it.
    static std::string launchCommand(const std::filesystem::path& program);

    // This program's own executable.
    static std::filesystem::path currentProgram();
};

}
