/*
 * Holds the colour tables and resolves each lookup through one shared atomic index, so a changed
 * index takes effect at the next lookup. Row and colour numbers past the end fall back to the last
 * entry.
 */
#include "theme/palette.h"

#include <algorithm>

namespace kestrava {

// Widgets pick colours by position, so a colour's place in the row must mean the same in all four
// palettes.
const std::array<ThemePalette, 4> kThemePalettes{{
    {"Тёплый серый",
     {0x1a1a1c, 0x202022, 0x252527, 0x232325, 0x252527, 0x2a2a2d, 0x2e2e31, 0x36363a, 0x333336,
      0x5e5e63, 0xdadada, 0xa8a8ab, 0x838387, 0xefefef}},
    {"Графит",
     {0x17181b, 0x1c1d21, 0x222328, 0x202125, 0x222328, 0x26272c, 0x2a2b31, 0x34353b, 0x2f3036,
      0x5c5f66, 0xd6d7da, 0xa3a6ad, 0x7e828b, 0xededef}},
    {"Сланец",
     {0x16181d, 0x1b1e24, 0x20232a, 0x1e2128, 0x20232a, 0x252830, 0x282c35, 0x333843, 0x2d313a,
      0x5a5f6b, 0xd5d8df, 0xa1a6b2, 0x7b8190, 0xeceef2}},
    {"Полночь",
     {0x08090a, 0x0d0e10, 0x141518, 0x121316, 0x111214, 0x17181b, 0x1c1d21, 0x222328, 0x1e1f23,
      0x4a4d55, 0xd6d6d9, 0xa0a3aa, 0x6b6f78, 0xe8e8ea}},
}};

std::atomic<std::size_t> theme_index{0};

const ThemePalette& palette_at(std::size_t index) {
    return kThemePalettes[std::min<std::size_t>(index, kThemePalettes.size() - 1)];
}

const ThemePalette& current_palette() {
    // Relaxed order suffices because the index publishes no other data: the tables are constant.
    return palette_at(theme_index.load(std::memory_order_relaxed));
}

std::uint32_t palette_rgb(std::size_t n) {
    const auto& colors = current_palette().colors;
    // For example, n = 20 reads colour 13.
    return colors[std::min<std::size_t>(n, colors.size() - 1)];
}

Color theme_color(std::size_t n) { return color_from_rgb(palette_rgb(n)); }

}  // namespace kestrava
