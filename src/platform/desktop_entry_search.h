// Finds the desktop entry of a program in the user's and the system's application
// folders (subfolders included) and gives its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// The name (Name[ru], else Name) of the first entry in `dirs`, in order, that matches
// the program (desktop_entry_matches). An entry shadows entries of the same desktop id
// (its path below its folder, "/" read as "-") in later folders, hidden ones included.
std::optional<std::string> find_desktop_entry_name_in(
    const std::vector<std::filesystem::path>& dirs, std::string_view exe,
    std::string_view wm_instance, std::string_view wm_class);

// The same over the folders of $XDG_DATA_HOME and $XDG_DATA_DIRS.
std::optional<std::string> find_desktop_entry_name(std::string_view exe,
                                                   std::string_view wm_instance,
                                                   std::string_view wm_class);

}  // namespace kestrava
