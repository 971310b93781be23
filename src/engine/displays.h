// The engine's monitors (RandR order: the index is the `monitor` setting), the HDR
// state of a monitor and the monitor that shows a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/monitor.h"

namespace kestrava {

// The desktop's monitors; empty when there is no X connection.
std::vector<Monitor> enumerate_monitors();

// Whether the named monitor runs in HDR. X11 has no HDR output: always false.
bool find_dxgi_output(std::string_view name);

// The index of the monitor with the largest intersection with the rectangle (the first
// on ties); when none intersects, the nearest one. Nothing for an empty list.
std::optional<std::size_t> monitor_for_rect(std::int32_t x, std::int32_t y, std::uint32_t width,
                                            std::uint32_t height,
                                            const std::vector<Monitor>& monitors);

// monitor_for_rect of the window's rectangle on the root; nothing when the window is gone.
std::optional<std::size_t> window_monitor(std::uint32_t window,
                                          const std::vector<Monitor>& monitors);

}  // namespace kestrava
