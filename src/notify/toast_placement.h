// Where a toast goes and whether it lets clicks through, from a desktop snapshot:
// the scale from Xft.dpi, the monitor of the active window, the work area's
// top-right corner, and the click-through rule for full-screen windows. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "notify/toast_card.h"
#include "platform/desktop_snapshot.h"

namespace kestrava {

// The value of the "Xft.dpi:" line of a RESOURCE_MANAGER text, if any.
std::optional<std::string> xft_dpi_resource(std::string_view resource_manager);

// Xft.dpi / 96, clamped to [0.5, 4]; 1 when absent, unparsable, not finite or <= 0.
float toast_scale(const std::optional<std::string>& xft_dpi);

// The monitor with the largest overlap with the active window's frame, else the
// primary, else the first; the root when there is none.
ScreenRect toast_monitor(const DesktopSnapshot& desktop);

// The monitor ∩ the work area, or the monitor when that is missing or empty.
ScreenRect toast_work_area(const DesktopSnapshot& desktop, const ScreenRect& monitor);

struct ToastPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Top-right corner of the work area, trunc(4s) pixels in.
ToastPosition toast_position(const ScreenRect& work_area, std::uint64_t width, float s);

// True when the active window is readable, not the desktop, not maximised both
// ways and its frame covers the whole monitor: a full-screen game.
bool toast_click_through(const DesktopSnapshot& desktop, const ScreenRect& monitor);

// The card's rectangle inside the toast bitmap, in device pixels: the part that
// takes clicks when the toast is not click-through.
ScreenRect toast_card_rect(const ToastLayout& layout, float s);

// Everything the toast window needs from placement.
struct ToastPlacement {
    float scale = 1;
    ScreenRect monitor;
    ScreenRect work_area;
    bool click_through = false;
};
ToastPlacement place_toast(const DesktopSnapshot& desktop);

}  // namespace kestrava
