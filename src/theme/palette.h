// The four dark palettes of the theme and the process-wide index of the current
// one. Colours are stored as 0x00RRGGBB.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "theme/color.h"

namespace kestrava {

struct ThemePalette {
    std::string_view name;
    std::array<std::uint32_t, 14> colors;
};

extern const std::array<ThemePalette, 4> kThemePalettes;

// The current palette row, as the settings hold it; readers clamp it to at most 3.
extern std::atomic<std::size_t> theme_index;

// A palette row by index, clamped to at most 3.
const ThemePalette& palette_at(std::size_t index);
// The current palette.
const ThemePalette& current_palette();

// Colour n (clamped to 0..13) of the current palette as 0x00RRGGBB: the window's
// native background takes it.
std::uint32_t palette_rgb(std::size_t n);
// The same colour, opaque.
Color theme_color(std::size_t n);

}  // namespace kestrava
