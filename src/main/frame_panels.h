// The main window's two panels: the sidebar's on the left, 250 points wide and the
// full height, and the central one with the rest of the window (all of it while the
// player fills the window). Both are ImGui windows made anew in every pass.
#pragma once

#include <imgui.h>

#include <functional>

namespace kestrava {

inline constexpr float kSidePanelWidth = 250;

// Margins as ImGui draws them: its window padding is the same on opposite sides, so
// the padding is the smaller margin of each pair and the rest of the left and top
// margins moves the start of the content.
struct PanelInsets {
    ImVec2 padding;
    ImVec2 offset;
};
PanelInsets panel_insets(float left, float right, float top, float bottom);

// The central panel's margins: left 32, right 24, top 22, bottom 12; 16 on every
// side while the player fills the window.
PanelInsets central_insets(bool fullscreen);

// "##side" at (0, 0), 250 wide and the display's height, filled with palette colour
// 1, padding 10 and the content 16 below the top.
void side_panel(const std::function<void()>& content);

// "##central" right of the side panel (the whole display while `fullscreen`), filled
// with palette colour 0.
void central_panel(bool fullscreen, const std::function<void()>& content);

}  // namespace kestrava
