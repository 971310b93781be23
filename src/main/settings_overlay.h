// The settings window over the dimmed backdrop: its size and place in the main
// window, and closing it by a click on the backdrop or its own close control.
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

}  // namespace kestrava
