// The X desktop's monitors (RandR 1.5 monitors, in the server's order) and the
// rectangle of a window on the root window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

struct DisplayOutput {
    std::string name;  // the monitor's name, e.g. "DP-1"; Xvfb says "screen"
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct RootRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The active monitors in the server's order. Without RandR 1.5, or when it reports none,
// one "screen" of the root window's size at 0,0. No X connection: the empty list.
std::vector<DisplayOutput> list_display_outputs();

// The window's rectangle in root coordinates (inside its border); nothing when the
// window does not exist or there is no X connection.
std::optional<RootRect> window_root_rect(std::uint32_t window);

}  // namespace kestrava
