// The main window's remembered geometry: its restored (not maximised) position and
// size and whether it was maximised, kept as lines of the window's layout file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

struct WindowGeometry {
    std::optional<std::pair<int, int>> pos;   // restored top-left corner
    std::optional<std::pair<int, int>> size;  // restored inner size
    bool maximized = true;
};

// Reads one line ("Pos=x,y", "Size=w,h", "Maximized=0|1"); false for any other or a
// malformed line, which changes nothing.
bool read_geometry_line(WindowGeometry& geometry, std::string_view line);

// The lines for what is known, each ending in "\n".
std::string geometry_lines(const WindowGeometry& geometry);

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Whether a window's top-left corner lies on one of the monitors.
bool on_a_monitor(std::pair<int, int> pos, const std::vector<ScreenRect>& monitors);

}  // namespace kestrava
