/*
 * Computes with 8-bit premultiplied channels in float and brings the results back through one
 * clamp that truncates, so each caller decides whether to round first. Alpha is divided out only
 * at the hand-over to ImGui.
 */
#include "theme/color.h"

#include <algorithm>
#include <cmath>

namespace kestrava {

namespace {

std::uint8_t clamp_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// Needs a above 0. Adding a / 2 rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) /
// 128 = 128. The cap matters when a channel exceeds its alpha.
std::uint8_t straight(std::uint8_t channel, std::uint8_t a) {
    const unsigned value = (unsigned{channel} * 255u + a / 2u) / a;
    return static_cast<std::uint8_t>(std::min(value, 255u));
}

}  // namespace

Color scale_color(Color color, float factor) {
    auto scale = [factor](std::uint8_t c) { return clamp_byte(float(c) * factor + 0.5f); };
    return {scale(color.r), scale(color.g), scale(color.b), scale(color.a)};
}

Color red_opacity(float t) {
    auto channel = [t](float c) { return clamp_byte(std::round(c * t)); };
    return {channel(235.0f), channel(87.0f), channel(87.0f), channel(255.0f)};
}

Color mix_opaque(Color p, Color q, float h) {
    auto mix = [h](std::uint8_t a, std::uint8_t b) {
        return clamp_byte(float(a) + h * (float(b) - float(a)));
    };
    return {mix(p.r, q.r), mix(p.g, q.g), mix(p.b, q.b), 255};
}

ImU32 to_imgui(Color color) {
    // Returns before straight() would divide by zero.
    if (color.a == 0) return IM_COL32(0, 0, 0, 0);
    return IM_COL32(straight(color.r, color.a), straight(color.g, color.a),
                    straight(color.b, color.a), color.a);
}

ImVec4 to_imgui_vec4(Color color) { return ImGui::ColorConvertU32ToFloat4(to_imgui(color)); }

}  // namespace kestrava
