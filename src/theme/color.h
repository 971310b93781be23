// Colours of the design: 8-bit sRGB with premultiplied alpha, the helpers that
// widgets share (scale, red at an opacity) and the conversion to ImGui's
// straight-alpha colours.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace kestrava {

// Premultiplied: white at alpha a is (a, a, a, a).
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// An opaque colour from a 0x00RRGGBB word.
constexpr Color color_from_rgb(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>((rgb >> 16) & 0xff),
            static_cast<std::uint8_t>((rgb >> 8) & 0xff), static_cast<std::uint8_t>(rgb & 0xff),
            255};
}

constexpr Color white_alpha(std::uint8_t a) { return {a, a, a, a}; }
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kTransparent{0, 0, 0, 0};

// Each of the four channels times the factor, plus 0.5, clamped to 0..255 and
// truncated: 0.87 darkens a fill on hover, 0.45 is the disabled look.
Color scale_color(Color color, float factor);

// Red (235, 87, 87) at opacity t: each premultiplied channel rounded.
Color red_opacity(float t);

// Each of red, green and blue p + h × (q − p), clamped and truncated; alpha 255.
Color mix_opaque(Color p, Color q, float h);

// Straight alpha for ImGui: channel × 255 / a, rounded; a = 0 gives 0.
ImU32 to_imgui(Color color);
ImVec4 to_imgui_vec4(Color color);

}  // namespace kestrava
