// A window's still and its program's icon for the picker, made from what the X
// server gives of the window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window_image.h"

namespace kestrava {

// The window's picture area-averaged into 384 × 216 RGBA (opaque, black around it
// and where it is off the screen); none when the reader gives no picture.
std::optional<std::vector<std::uint8_t>> capture_window_preview(WindowImageReader& reader,
                                                                std::uint32_t window);

// The window's icon as 32 × 32 RGBA; none without a usable _NET_WM_ICON.
std::optional<std::vector<std::uint8_t>> window_icon_image(WindowImageReader& reader,
                                                           std::uint32_t window);

}  // namespace kestrava
