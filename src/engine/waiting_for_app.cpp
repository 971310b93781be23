/*
 * Names the configured program while no listed window belongs to it, by comparing the engine's
 * setting with the current window list.
 */
#include "engine/waiting_for_app.h"

#include <algorithm>

namespace kestrava {

std::optional<std::string> awaited_program(std::string_view window_exe,
                                           const std::vector<WindowInfo>& windows) {
    if (window_exe.empty()) return std::nullopt;
    const bool running = std::any_of(windows.begin(), windows.end(), [&](const WindowInfo& w) {
        return ascii_iequals(w.exe, window_exe);
    });
    if (running) return std::nullopt;
    return std::string(window_exe);
}

std::optional<std::string> waiting_for_app(const Engine& engine) {
    // The name is copied and the lock ends with this statement, so it is not held while the
    // windows are listed.
    const std::string window_exe = engine.settings.lock()->window_exe;
    if (window_exe.empty()) return std::nullopt;
    return awaited_program(window_exe, list_windows(false));
}

}  // namespace kestrava
