// The four dark palettes of the theme and the process-wide index of the current
// one. Colours are 0x00RRGGBB.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrava {

struct ThemePalette {
    std::string_view name;
    std::array<std::uint32_t, 14> colors;
};

extern const std::array<ThemePalette, 4> kThemePalettes;

// The current palette row; readers clamp it to at most 3.
extern std::atomic<std::size_t> theme_index;

// The current palette, and colour n of it (n clamped to 0..13).
const ThemePalette& current_palette();
std::uint32_t theme_color(std::size_t n);

// A palette row by index, clamped to at most 3.
const ThemePalette& palette_at(std::size_t index);

}  // namespace kestrava
