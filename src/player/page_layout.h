// The player page's layout arithmetic: which toolbar look fits a width, how high
// the picture area is, and where the picture sits inside it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

namespace kestrava {

// 0 (icon, caption and key) from 1020 points, 1 (icon and caption) from 780,
// else 2 (icon only).
std::uint8_t toolbar_level_for_width(float width);

// The space kept below the picture for the cards and the timeline.
float reserved_below_picture(bool split_tracks, float strip_height);

// The picture area's height for the available size: what is left above the
// reserve (at least 160), but no taller than the picture at the full width.
float video_area_height(ImVec2 available, float reserved, std::uint64_t width,
                        std::uint64_t height);

// A picture of that size scaled to fit the area and centred in it.
ImRect fitted_picture(const ImRect& area, float width, float height);

}  // namespace kestrava
