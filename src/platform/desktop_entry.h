// Desktop entries (".desktop" files) as the source of a program's human name: the
// parsed fields that matter and the rule that ties an entry to a window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

struct DesktopEntry {
    std::string name;              // Name[ru], else Name
    std::string startup_wm_class;  // StartupWMClass; may be empty
    std::string exec_base;         // base name of the program of Exec; may be empty
};

// Parses a desktop entry file's text. Nothing for a text GLib cannot read, an entry
// with Hidden=true, a Type other than Application, or no Name.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);

// The base name of the first word of an Exec value that is neither "env" nor an
// assignment NAME=value: "env FOO=1 /opt/game/run %U" gives "run".
std::string exec_program_base(std::string_view exec);

// True when StartupWMClass equals the window's WM_CLASS instance or class, or the Exec
// program's base name equals `exe`, ASCII letters compared without case.
bool desktop_entry_matches(const DesktopEntry& entry, std::string_view exe,
                           std::string_view wm_instance, std::string_view wm_class);

// The "applications" folders in search order: $XDG_DATA_HOME (else $HOME/.local/share),
// then each entry of $XDG_DATA_DIRS (else /usr/local/share:/usr/share). Relative and
// empty entries are skipped.
std::vector<std::filesystem::path> application_dirs_from(std::string_view data_home,
                                                         std::string_view home,
                                                         std::string_view data_dirs);

}  // namespace kestrava
