// Starting the program at login, hidden in the tray, through an XDG autostart
// entry: <config>/autostart/kestrava.desktop. Reading, writing, removing and
// repairing it, and taking over the entry of the program's earlier name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrava {

// Where the entry lives and which executable it should start.
struct AutostartPlace {
    // <config>: absolute $XDG_CONFIG_HOME, else $HOME/.config; none without either
    // (autostart is then off and cannot be switched on).
    std::optional<std::filesystem::path> config_dir;
    std::string exe_path;  // the running executable's path (bytes); empty if unknown
};

AutostartPlace autostart_place_from_process();

// <config>/autostart/<name>; none without a config folder.
std::optional<std::filesystem::path> autostart_file(const AutostartPlace& place,
                                                    const char* name = "kestrava.desktop");

// The Exec value the entry should hold; none when it cannot be formed.
std::optional<std::string> autostart_command(const AutostartPlace& place);

// The raw Exec value of a regular entry file's [Desktop Entry] group; none when the
// file is missing or not regular, has no Exec, or is switched off by the user
// (Hidden=true or X-GNOME-Autostart-enabled=false).
std::optional<std::string> read_autostart_file(const std::filesystem::path& file);
std::optional<std::string> read_autostart(const AutostartPlace& place);

// On: writes the entry atomically (0644; missing folders made 0700). Off: removes
// it. True on success; off succeeds whenever the entry is absent afterwards.
bool set_autostart(const AutostartPlace& place, bool enable);

// Rewrites an entry that is on but holds another Exec value (bytes compared).
// Nothing changes when it is off or the wanted value cannot be formed.
void sync_autostart(const AutostartPlace& place);

// Removes the earlier name's entry (lanternal.desktop); when a removed entry was
// on, switches autostart on under the current name. True when it wrote the entry.
bool migrate_earlier_autostart(const AutostartPlace& place);

}  // namespace kestrava
