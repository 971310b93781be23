// The settings window over the dimmed backdrop: its size and place in the main
// window, and closing it by a click on the backdrop. The window's body is for now
// only its outline and card.
#pragma once

#include <imgui.h>

namespace kestrava {

struct App;
struct FramePass;

// The component-wise minimum of (W − 64, H − 64) and (1240, 940) for a display of
// W × H points.
ImVec2 settings_window_size(ImVec2 display);

// The backdrop, then the area "##settings_window" centred over it; a click on the
// backdrop (or a close asked for by the window) closes the settings.
void settings_overlay(App& app, FramePass& pass);

// The window's body in the current area of `size`: the outline (palette colour 8,
// grown by 1) and the card (palette colour 0), corner radius 12. Sets `close` when
// the window asks to be closed.
void settings_window(ImVec2 size, App& app, bool& close, FramePass& pass);

}  // namespace kestrava
