// The program's ImGui style built from the current palette and accent, and
// install_theme, which puts the fonts and the style into a context.
#pragma once

#include <imgui.h>

#include "theme/fonts.h"

namespace kestrava {

// The height of interactive rows and framed widgets with body text.
inline constexpr float kInteractHeight = 30.0f;
// The time of the kit's animations (the switch's knob).
inline constexpr float kAnimationTime = 1.0f / 12.0f;

// Replaces the style with ImGui's dark one, then sets the program's sizes and
// every colour from the current palette row and accent (read at the call).
void build_theme_style(ImGuiStyle& style);

// build_theme_style on the current context's style. UI thread only; runs again
// whenever the theme or accent changes.
void apply_theme_style();

// For a context made on the set's atlas: the body font as default, sizes in
// points (the fonts are baked at points × scale), then the style.
void install_theme(const FontSet& fonts);

}  // namespace kestrava
