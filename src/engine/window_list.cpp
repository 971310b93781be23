/*
 * Turns the desktop's windows into records that carry their process's program, and finds a
 * readable name for a program. A window first goes through window_passes, then its process is
 * looked up, and it is dropped if either step fails. The class names travel beside the record only
 * as far as app_display_name, which hands them to the desktop entry search. Nothing is kept
 * between calls: each listing reads the desktop again and fills its own program cache.
 */
#include "engine/window_list.h"

#include <unistd.h>

#include <filesystem>
#include <unordered_map>

#include "platform/desktop_entry_search.h"
#include "platform/process_image.h"

namespace kestrava {

namespace {

// Both limits are inclusive: a 120 by 80 window stays in the strict list, a 119 by 80 one does
// not.
constexpr std::uint32_t kMinWidth = 120;
constexpr std::uint32_t kMinHeight = 80;

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// Independent of the locale; bytes outside A to Z, those of UTF-8 sequences included, come back
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A listed window with the class names its desktop entry may be matched by.
struct ListedWindow {
    WindowInfo info;
    std::string wm_instance;
    std::string wm_class;
};

// The programs of the processes met during one listing: a process with many windows is
// looked up once.
using ImageCache = std::unordered_map<std::uint32_t, std::optional<ProcessImage>>;

// The flag tests run before the program lookup, so a window that is filtered out costs no process
// read. A window without a pid can pass window_passes but is dropped here, since its program
// cannot be looked up.
std::optional<ListedWindow> to_listed(const DesktopWindow& window, bool all_windows,
                                      ImageCache& cache) {
    if (!window_passes(window, all_windows, own_pid()) || !window.pid) return std::nullopt;
    // A new pid gets an empty entry first. If the read then fails, the entry stays empty and later
    // windows of that process are dropped without a second attempt.
    auto [it, fresh] = cache.try_emplace(*window.pid);
    if (fresh) it->second = read_process_image(*window.pid);
    if (!it->second) return std::nullopt;
    return ListedWindow{
        WindowInfo{window.title, it->second->exe, it->second->path, window.id, *window.pid},
        window.wm_instance, window.wm_class};
}

std::vector<ListedWindow> list_listed(bool all_windows) {
    std::vector<ListedWindow> out;
    ImageCache cache;
    for (const DesktopWindow& w : list_desktop_windows()) {
        if (std::optional<ListedWindow> listed = to_listed(w, all_windows, cache)) {
            out.push_back(std::move(*listed));
        }
    }
    return out;
}

}  // namespace

bool window_passes(const DesktopWindow& window, bool all_windows, std::uint32_t own) {
    if (!window.viewable || window.shell) return false;
    if (!all_windows && (window.cloaked || window.owned || window.tool || window.minimised ||
                         window.width < kMinWidth || window.height < kMinHeight)) {
        return false;
    }
    // An unknown pid does not count as our own, so such a window passes this test.
    if (window.pid && *window.pid == own) return false;
    if (!all_windows && window.title.empty()) return false;
    return true;
}

void collect_window(const DesktopWindow& window, bool all_windows, std::vector<WindowInfo>& out) {
    // A cache for this one window: repeated calls share no lookups, unlike the list functions.
    ImageCache cache;
    if (std::optional<ListedWindow> listed = to_listed(window, all_windows, cache)) {
        out.push_back(std::move(listed->info));
    }
}

std::vector<WindowInfo> list_windows(bool all_windows) {
    std::vector<WindowInfo> out;
    for (ListedWindow& w : list_listed(all_windows)) out.push_back(std::move(w.info));
    return out;
}

std::optional<std::vector<WindowInfo>> try_list_windows(bool all_windows) {
    std::optional<std::vector<DesktopWindow>> desktop = try_list_desktop_windows();
    // Only the failed listing gives nothing; a desktop whose windows are all filtered out gives an
    // empty vector.
    if (!desktop) return std::nullopt;
    std::vector<WindowInfo> out;
    ImageCache cache;
    for (const DesktopWindow& w : *desktop) {
        if (std::optional<ListedWindow> listed = to_listed(w, all_windows, cache)) {
            out.push_back(std::move(listed->info));
        }
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// A process with two matching windows appears twice, so a caller that acts once per process has to
// drop the repeats.
std::vector<std::uint32_t> windows_of_exe(const std::vector<WindowInfo>& windows,
                                          std::string_view name) {
    std::vector<std::uint32_t> pids;
    for (const WindowInfo& w : windows) {
        if (ascii_iequals(w.exe, name)) pids.push_back(w.pid);
    }
    return pids;
}

// Only the last extension goes: "My.Game.exe" gives "My.Game".
std::string program_stem(std::string_view exe) {
    return std::filesystem::path(std::string(exe)).stem().string();
}

std::string app_display_name(std::string_view exe) {
    std::string file;  // the program's file name
    std::string wm_instance;
    std::string wm_class;
    if (!exe.empty()) {
        // The fallback when no window matches: the name is used as given, with empty class names.
        file = std::string(exe);
        // The lenient list is used so that a minimised, untitled or small window still identifies
        // its program.
        for (ListedWindow& w : list_listed(true)) {
            if (ascii_iequals(w.info.exe, exe)) {
                // The window's own spelling replaces the caller's: asked for "game.exe" with
                // "Game.exe" running, the search and the stem use "Game.exe".
                file = std::move(w.info.exe);
                wm_instance = std::move(w.wm_instance);
                wm_class = std::move(w.wm_class);
                break;
            }
        }
    } else {
        const std::optional<std::uint32_t> active = active_window_id();
        if (!active) return {};
        const std::optional<DesktopWindow> foreground = read_desktop_window(*active);
        if (!foreground || foreground->shell || !foreground->pid) return {};
        if (*foreground->pid == own_pid()) return {};
        bool found = false;
        // The active window supplies only the pid. The file and class names come from the first
        // listed window of that process, which may be a different window.
        for (ListedWindow& w : list_listed(true)) {
            if (w.info.pid == *foreground->pid) {
                file = std::move(w.info.exe);
                wm_instance = std::move(w.wm_instance);
                wm_class = std::move(w.wm_class);
                found = true;
                break;
            }
        }
        // Reached when the process has no listed window, for example because its program could not
        // be read.
        if (!found) return {};
    }
    if (ascii_iequals(file, "explorer.exe")) return {};
    if (std::optional<std::string> name = find_desktop_entry_name(file, wm_instance, wm_class)) {
        return *name;
    }
    return program_stem(file);
}

}  // namespace kestrava
