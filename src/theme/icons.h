// The program's icons: the Icon values, their glyphs in the built-in Phosphor
// font, and paint_icon, which draws one centred on a point.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "theme/color.h"

namespace kestrava {

enum class Icon : std::uint8_t {
    VideoCamera,
    SpeakerHigh,
    Folder,
    ArrowsClockwise,
    SquaresFour,
    Play,
    ArrowSquareOut,
    Trash,
    UploadSimple,
    DownloadSimple,
    Monitor,
    GearSix,
    Scissors,
    CornersOut,
    CornersIn,
    Pause,
    SpeakerX,
    ArrowCounterClockwise,
    Copy,
    Check,
    Gauge,
    Keyboard,
    Info,
    Circle,
    Dot,
    Power,
    Palette,
    Star,
    PencilSimple,
    Close,
    Cloud,
};

inline constexpr std::size_t kIconCount = 31;

// The glyph's code point in the icon font; 0 for Dot, which is painted.
char16_t icon_code_point(Icon icon);
// The value's name, as "VideoCamera".
std::string_view icon_name(Icon icon);
// The 30 code points of the glyphs, in Icon order (Dot left out).
std::span<const char16_t> icon_code_points();

// The Phosphor Regular font the program carries.
std::span<const unsigned char> icon_font_data();

// Paints the icon of `size` points centred on `centre`: Dot as a 0.6 × size
// square with corners of radius 2, every other one as its glyph at 1.15 × size
// with the glyph's ink box centred.
void paint_icon(ImDrawList* painter, ImVec2 centre, float size, Icon icon, Color color);

}  // namespace kestrava
