// The applications' top-level windows with their programs: the strict list (windows
// a user would pick to record) and the lenient one (any visible window of another
// program), the pids of one program's windows and a program's human name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_windows.h"

namespace kestrava {

struct WindowInfo {
    std::string title;       // one line, single blanks
    std::string exe;         // file name of the program ("Game.exe" for a Wine game)
    std::string path;        // full path of the program
    std::uint32_t hwnd = 0;  // the X window id
    std::uint32_t pid = 0;

    bool operator==(const WindowInfo&) const = default;
};

// The rules without the program lookup: false when the window is left out. Both lists
// drop windows that are not viewable, shell windows and windows of `own_pid`; the
// strict list also drops cloaked, owned, tool and minimised windows, windows narrower
// than 120 or lower than 80 pixels, and untitled ones.
bool window_passes(const DesktopWindow& window, bool all_windows, std::uint32_t own_pid);

// Appends the window's WindowInfo when it passes and its process's program can be read.
void collect_window(const DesktopWindow& window, bool all_windows, std::vector<WindowInfo>& out);

// The desktop's windows, top first. No X connection: empty.
std::vector<WindowInfo> list_windows(bool all_windows);

// list_windows that tells a failed listing (no X connection, an error on the root's
// window list) from an empty one: nothing when it failed.
std::optional<std::vector<WindowInfo>> try_list_windows(bool all_windows);

// True when the texts are equal with ASCII letters compared without case.
bool ascii_iequals(std::string_view a, std::string_view b);

// The pids of the windows whose exe equals `name` (ASCII letters without case), in list
// order, once per window.
std::vector<std::uint32_t> windows_of_exe(const std::vector<WindowInfo>& windows,
                                          std::string_view name);

// The file stem of a program file name ("Game" for "Game.exe"); the display name when
// no desktop entry knows the program.
std::string program_stem(std::string_view exe);

// The human name of a program: `exe` given, the program of its first window (any
// window) or `exe` itself; empty, the program of the active window, and "" when that is
// a desktop or dock, this program's own or none. Then the name of its desktop entry,
// else the file stem; "" for explorer.exe.
std::string app_display_name(std::string_view exe);

}  // namespace kestrava
