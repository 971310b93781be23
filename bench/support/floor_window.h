// The empty window of bench_min_window, the floor of the window figures: one small
// ImGui window with one line of text.
#pragma once

#include <imgui.h>

namespace kestrava::bench {

inline void draw_floor_window() {
    ImGui::Begin("floor");
    ImGui::TextUnformatted("one frame");
    ImGui::End();
}

}  // namespace kestrava::bench
