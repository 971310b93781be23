/*
 * Pure arithmetic that sizes the player page, with no state and no drawing.
 */
#include "player/page_layout.h"

#include <algorithm>

namespace kestrava {

std::uint8_t toolbar_level_for_width(float width) {
    if (width >= 1020.0f) return 0;
    if (width >= 780.0f) return 1;
    return 2;
}

float reserved_below_picture(bool split_tracks, float strip_height) {
    return (split_tracks ? 268.0f : 210.0f) + strip_height;
}

float video_area_height(ImVec2 available, float reserved, std::uint64_t width,
                        std::uint64_t height) {
    const float left = std::max(available.y - reserved, 160.0f);
    // Without a known width there is no ratio to apply, and the division below would be by zero.
    if (width == 0) return left;
    // With 1280 points across, a 1920x1080 picture caps the height at 720.
    return std::min(left, available.x * static_cast<float>(height) / static_cast<float>(width));
}

ImRect fitted_picture(const ImRect& area, float width, float height) {
    if (width <= 0 || height <= 0) return ImRect(area.GetCenter(), area.GetCenter());
    // The smaller ratio makes both sides fit; the other side leaves equal bars.
    const float scale = std::min(area.GetWidth() / width, area.GetHeight() / height);
    const ImVec2 half(width * scale * 0.5f, height * scale * 0.5f);
    const ImVec2 centre = area.GetCenter();
    return ImRect(ImVec2(centre.x - half.x, centre.y - half.y),
                  ImVec2(centre.x + half.x, centre.y + half.y));
}

}  // namespace kestrava
