// Dimming backdrops folded into what they dim. A modal backdrop is a window-sized
// translucent black rectangle; on a software rasteriser its blend over every pixel
// costs more than the rest of a frame. Black at alpha a over a picture gives the
// picture times (1 - a), so the same pixels come (within a level of rounding) from
// darkening the colours of everything drawn below it, and the clear colour, by
// that factor and leaving the rectangle out.
#pragma once

#include <imgui.h>

#include <array>

namespace kestrava {

// Records that `list` (a backdrop window's own) holds this pass's dimming rectangle.
void record_backdrop(const ImDrawList& list);

// Run after ImGui::Render and leave_out_covered: each recorded backdrop whose list
// holds just one black rectangle of one alpha darkens the lists below it and
// `clear` (straight RGBA) by 1 - alpha and draws nothing itself. Any other
// backdrop is left to the blend.
void fold_backdrops(ImDrawData& data, std::array<float, 4>& clear);

}  // namespace kestrava
