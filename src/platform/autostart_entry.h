// The autostart entry's text: the Exec value that starts this program hidden in the
// tray, and the whole desktop entry file around it. Pure; no file access.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// The Exec value as stored in the file for an executable path (bytes): the path
// quoted by the desktop-entry rules (", `, $ and \ escaped, % doubled), then
// string-escaped (each \ doubled), then " --tray". None for a path that is not
// valid UTF-8, holds a control character (U+0000-U+001F, U+007F), or names a
// replaced binary (ends in " (deleted)").
std::optional<std::string> autostart_exec_value(std::string_view exe_path);

// The desktop entry file that holds the Exec value.
std::string autostart_entry_text(std::string_view exec_value);

}  // namespace kestrava
