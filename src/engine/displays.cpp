/*
 * Turns the platform's display list into the engine's monitors and maps a rectangle or a window to
 * an index in such a list. The caller passes the list in, so the index holds only for that list in
 * that order.
 */
#include "engine/displays.h"

#include <algorithm>

#include "platform/displays.h"

namespace kestrava {

namespace {

// The overlap of [a, a + la) and [b, b + lb) in 64 bits; negative for a gap.
std::int64_t overlap(std::int64_t a, std::int64_t la, std::int64_t b, std::int64_t lb) {
    // [0, 1920) and [2000, 2100) give 1920 - 2000 = -80, a gap of 80.
    return std::min(a + la, b + lb) - std::max(a, b);
}

}  // namespace

std::vector<Monitor> enumerate_monitors() {
    std::vector<Monitor> out;
    for (DisplayOutput& d : list_display_outputs()) {
        out.push_back(Monitor{std::move(d.name), d.x, d.y, d.width, d.height});
    }
    return out;
}

bool find_dxgi_output(std::string_view) { return false; }

std::optional<std::size_t> monitor_for_rect(std::int32_t x, std::int32_t y, std::uint32_t width,
                                            std::uint32_t height,
                                            const std::vector<Monitor>& monitors) {
    if (monitors.empty()) return std::nullopt;
    std::optional<std::size_t> best;
    double best_area = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        const std::int64_t w = overlap(x, width, m.x, m.width);
        const std::int64_t h = overlap(y, height, m.y, m.height);
        const double area = static_cast<double>(w) * static_cast<double>(h);
        // Both signs must be checked, as two negative overlaps multiply to a positive area. The
        // strict comparison keeps the first monitor on a tie.
        if (w > 0 && h > 0 && area > best_area) {
            best_area = area;
            best = i;
        }
    }
    if (best) return best;
    // No overlap: the smallest gap between the rectangles (squared distance).
    double best_gap = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        // The negated overlap is the distance on this axis, 0 where the spans meet. A rectangle of
        // zero size inside a monitor also ends up here, with a gap of 0 to it.
        const std::int64_t dx = std::max<std::int64_t>(0, -overlap(x, width, m.x, m.width));
        const std::int64_t dy = std::max<std::int64_t>(0, -overlap(y, height, m.y, m.height));
        const double gap = static_cast<double>(dx) * static_cast<double>(dx) +
                           static_cast<double>(dy) * static_cast<double>(dy);
        // The first monitor is taken whatever its gap, so a list that is not empty gives a result.
        if (!best || gap < best_gap) {
            best_gap = gap;
            best = i;
        }
    }
    return best;
}

std::optional<std::size_t> window_monitor(std::uint32_t window,
                                          const std::vector<Monitor>& monitors) {
    const std::optional<RootRect> rect = window_root_rect(window);
    if (!rect) return std::nullopt;
    return monitor_for_rect(rect->x, rect->y, rect->width, rect->height, monitors);
}

}  // namespace kestrava
