/*
 * Converts the window's position, size and maximized flag to and from "Key=value" lines, and tests
 * a position against the monitors. Reading handles one line per call and changes the geometry only
 * when that line is fully valid, so a rejected line leaves earlier values intact.
 */
#include "main/window_geometry.h"

#include <fmt/format.h>

#include <charconv>

namespace kestrava {

namespace {

std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Requiring the parse to reach the end rejects trailing characters such as "12px";
    // `from_chars` itself refuses leading blanks and a plus sign.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::pair<int, int>> parse_pair(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto a = parse_int(text.substr(0, comma));
    // Everything after the first comma must be one number, so "1,2,3" fails on "2,3".
    const auto b = parse_int(text.substr(comma + 1));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

}  // namespace

bool read_geometry_line(WindowGeometry& geometry, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("Pos=")) {
        const auto pos = parse_pair(line.substr(4));
        if (!pos) return false;
        geometry.pos = pos;
        return true;
    }
    if (line.starts_with("Size=")) {
        const auto size = parse_pair(line.substr(5));
        // Positions may be negative, but a size must be positive in both directions.
        if (!size || size->first <= 0 || size->second <= 0) return false;
        geometry.size = size;
        return true;
    }
    if (line == "Maximized=0" || line == "Maximized=1") {
        geometry.maximized = line.back() == '1';
        return true;
    }
    return false;
}

std::string geometry_lines(const WindowGeometry& geometry) {
    std::string out;
    if (geometry.pos) out += fmt::format("Pos={},{}\n", geometry.pos->first, geometry.pos->second);
    if (geometry.size) {
        out += fmt::format("Size={},{}\n", geometry.size->first, geometry.size->second);
    }
    out += fmt::format("Maximized={}\n", geometry.maximized ? 1 : 0);
    return out;
}

bool on_a_monitor(std::pair<int, int> pos, const std::vector<ScreenRect>& monitors) {
    for (const auto& m : monitors) {
        // The right and bottom edges are exclusive: a monitor at 0 with width 1920 contains x =
        // 1919 but not 1920.
        if (pos.first >= m.x && pos.first < m.x + m.width && pos.second >= m.y &&
            pos.second < m.y + m.height) {
            return true;
        }
    }
    return false;
}

}  // namespace kestrava
