// The window's ImGui context and one frame of it, shared by the window loop and
// the test scene host: a context on a FontSet's atlas with the theme installed,
// and a frame (backend frames, display scale, draw, render, clear, GL draw), left
// undrawn when a redraw gate finds it the same as the one on the screen.
// Sizes stay in points: fonts are baked at points × s and the display is s
// pixels per point, s = primary_content_scale() (main_window.h), fixed per run.
#pragma once

#include <array>
#include <functional>

#include "main/redraw_gate.h"
#include "theme/fonts.h"

struct GLFWwindow;
struct ImGuiContext;

namespace kestrava {

// A new current context on the set's atlas, with no ini file and the theme installed.
ImGuiContext* create_gui_context(const FontSet& fonts);

// Moves the current context, made with an atlas of its own, onto the set's atlas
// (its own is dropped) and installs the theme: the window's fonts bake on another
// thread while the window is made.
void adopt_font_set(const FontSet& fonts);

// Points from pixels after the backend's frame: display size / s, framebuffer
// scale (s, s), pointer position / s.
void apply_display_scale(float scale);

struct GuiFrame {
    // After the backends' new frame (and the display scale), before ImGui's.
    std::function<void()> before_new_frame;
    // Between NewFrame and Render.
    std::function<void()> draw;
    // After Render, before the GL draw.
    std::function<void()> after_render;
    // Straight RGBA; the frame is cleared opaque with red, green and blue.
    std::array<float, 4> clear_color{0, 0, 0, 1};
};

// From now on the gate's next frame is drawn whenever the window is exposed
// (uncovered, mapped again) or its framebuffer changes size: what the X server
// showed of it is gone then. One window at a time; a null gate stops it.
void redraw_when_damaged(GLFWwindow* window, RedrawGate* gate);

// One frame into the window's back buffer; true when it was drawn, and the caller
// then swaps buffers. With a gate, a frame the gate finds unchanged is built (the
// pass's logic and the item log run as always) but not drawn: the caller must not
// swap, and the window keeps showing the frame before. Without one, every frame
// is drawn.
bool run_gui_frame(GLFWwindow* window, float scale, const GuiFrame& frame,
                   RedrawGate* gate = nullptr);

}  // namespace kestrava
