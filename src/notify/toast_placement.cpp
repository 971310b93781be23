/*
 * Turns a desktop snapshot into the numbers a toast window is placed by. place_toast picks the
 * scale and the monitor, then derives the work area and the click-through flag from that monitor;
 * toast_position and toast_card_rect later apply the scale to the toast's size. Nothing here keeps
 * state, and missing or unusable input falls back to a default instead of failing.
 */
#include "notify/toast_placement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestrava {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Edges are computed in 64 bits because x + width can exceed the 32-bit range.
std::int64_t right(const ScreenRect& r) { return std::int64_t{r.x} + r.width; }
std::int64_t bottom(const ScreenRect& r) { return std::int64_t{r.y} + r.height; }

std::int64_t overlap_area(const ScreenRect& a, const ScreenRect& b) {
    std::int64_t w = std::min(right(a), right(b)) - std::max(a.x, b.x);
    std::int64_t h = std::min(bottom(a), bottom(b)) - std::max(a.y, b.y);
    // Without this test, two negative extents would multiply to a positive area for rectangles
    // that are apart on both axes.
    if (w <= 0 || h <= 0) return 0;
    return w * h;
}

}  // namespace

// The first matching line wins. Blanks may stand before the name and before the colon, and the
// value is returned untrimmed: "Xft.dpi:\t144" gives "\t144", which toast_scale trims.
std::optional<std::string> xft_dpi_resource(std::string_view resource_manager) {
    constexpr std::string_view kName = "Xft.dpi";
    while (!resource_manager.empty()) {
        std::size_t end = resource_manager.find('\n');
        std::string_view line = resource_manager.substr(0, end);
        resource_manager =
            end == std::string_view::npos ? std::string_view{} : resource_manager.substr(end + 1);
        line = trim(line);
        if (!line.starts_with(kName)) continue;
        std::string_view rest = trim(line.substr(kName.size()));
        // Demanding a colon next rejects longer names that merely start with Xft.dpi.
        if (rest.empty() || rest.front() != ':') continue;
        return std::string(rest.substr(1));
    }
    return std::nullopt;
}

float toast_scale(const std::optional<std::string>& xft_dpi) {
    if (!xft_dpi) return 1.0f;
    std::string_view text = trim(*xft_dpi);
    double dpi = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dpi);
    // The whole text must be a number, so "96dpi" counts as unparsable.
    if (ec != std::errc{} || end != text.data() + text.size()) return 1.0f;
    // from_chars also accepts "inf" and "nan", hence the finite check. Past it, 144 gives 1.5 and
    // 960 is clamped to 4.
    if (!std::isfinite(dpi) || dpi <= 0) return 1.0f;
    return static_cast<float>(std::clamp(dpi / 96.0, 0.5, 4.0));
}

ScreenRect toast_monitor(const DesktopSnapshot& desktop) {
    if (desktop.monitors.empty()) return desktop.root;
    if (desktop.active && desktop.active->readable) {
        const SnapshotMonitor* best = nullptr;
        std::int64_t best_area = 0;
        for (const auto& m : desktop.monitors) {
            std::int64_t area = overlap_area(m.rect, desktop.active->frame);
            // The strict comparison keeps the earlier monitor on a tie and leaves best null when
            // the frame touches no monitor, so the primary is tried next.
            if (area > best_area) {
                best = &m;
                best_area = area;
            }
        }
        if (best) return best->rect;
    }
    for (const auto& m : desktop.monitors) {
        if (m.primary) return m.rect;
    }
    return desktop.monitors.front().rect;
}

ScreenRect toast_work_area(const DesktopSnapshot& desktop, const ScreenRect& monitor) {
    if (!desktop.work_area) return monitor;
    const ScreenRect& w = *desktop.work_area;
    std::int64_t x0 = std::max(monitor.x, w.x);
    std::int64_t y0 = std::max(monitor.y, w.y);
    std::int64_t x1 = std::min(right(monitor), right(w));
    std::int64_t y1 = std::min(bottom(monitor), bottom(w));
    if (x1 <= x0 || y1 <= y0) return monitor;
    // The casts cannot overflow: the intersection lies inside the monitor, so it is no wider or
    // taller than that.
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
            static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

// With a work area 1920 wide at x = 0, a 500-pixel toast and s = 1.5, the margin is 6 and x is
// 1920 − 500 − 6 = 1414.
ToastPosition toast_position(const ScreenRect& work_area, std::uint64_t width, float s) {
    auto margin = static_cast<std::int64_t>(4.0f * s);
    std::int64_t x = right(work_area) - static_cast<std::int64_t>(width) - margin;
    std::int64_t y = std::int64_t{work_area.y} + margin;
    auto fit = [](std::int64_t v) {
        // X11 carries window positions as signed 16-bit values, so the result is held to that
        // range.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767));
    };
    return {fit(x), fit(y)};
}

bool toast_click_through(const DesktopSnapshot& desktop, const ScreenRect& monitor) {
    if (!desktop.active || !desktop.active->readable) return false;
    const ActiveWindowFacts& w = *desktop.active;
    if (w.desktop_type) return false;
    if (w.maximized_vert && w.maximized_horz) return false;
    return w.frame.x <= monitor.x && w.frame.y <= monitor.y && right(w.frame) >= right(monitor) &&
           bottom(w.frame) >= bottom(monitor);
}

// Left and top share the inset of 20 logical pixels, and the bottom lies at 124. Rounding goes
// outwards so partly covered edge pixels count. For card_width 300 and s = 1.5 this gives x 30 to
// 480 and y 30 to 186.
ScreenRect toast_card_rect(const ToastLayout& layout, float s) {
    auto x0 = static_cast<std::int32_t>(std::floor(20.0f * s));
    auto x1 = static_cast<std::int32_t>(std::ceil((20.0f + layout.card_width) * s));
    auto y1 = static_cast<std::int32_t>(std::ceil(124.0f * s));
    return {x0, x0, x1 - x0, y1 - x0};
}

ToastPlacement place_toast(const DesktopSnapshot& desktop) {
    ToastPlacement placement;
    placement.scale =
        toast_scale(desktop.resources ? xft_dpi_resource(*desktop.resources) : std::nullopt);
    placement.monitor = toast_monitor(desktop);
    placement.work_area = toast_work_area(desktop, placement.monitor);
    placement.click_through = toast_click_through(desktop, placement.monitor);
    return placement;
}

}  // namespace kestrava
