// The program file of a running process as the window lists show it: the target of
// /proc/PID/exe, except for Wine and Proton games, which run inside a preloader and
// are named by their own argv[0] ("C:\Games\Game.exe" gives "Game.exe").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

struct ProcessImage {
    std::string path;  // display text of the full path
    std::string exe;   // the file name part of `path`
};

// True for the link of Wine's preloaders ("wine-preloader", "wine64-preloader").
bool is_wine_preloader(std::string_view exe_link);

// From the bytes of /proc/PID/exe's link (a " (deleted)" suffix dropped) and, for a
// preloader, of /proc/PID/cmdline: there argv[0] is the path and its part after the
// last "/" or "\" the exe; an empty argv[0] keeps the preloader. Nothing for an empty link.
std::optional<ProcessImage> process_image_from(std::string_view exe_link, std::string_view cmdline);

// Reads the process's link and, when needed, its cmdline (at most 64 KiB). Nothing when
// the process is gone or its link cannot be read.
std::optional<ProcessImage> read_process_image(std::uint32_t pid);

}  // namespace kestrava
