// The settings window's body: the card, the navigation column, the "ESC" close
// control, the scrolling content column that draws the open page, and the footer
// panel while capture settings wait to be applied.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "engine/settings.h"

namespace kestrava {

struct App;
struct FramePass;

// Draws the body into the current area of `size`; sets `close` when the close
// control is clicked (never clears it). The footer shows while the pass's
// `params_differ` is set.
void settings_window(ImVec2 size, App& app, bool& close, FramePass& pass);

// The navigation column: title, sections and their rows; a click sets `page` at
// once, so the rows drawn after it already show the new choice.
void settings_nav(std::uint8_t& page);

// The open page's function (nothing for page 0 or a page without one), then the
// close of its last card and 24 points.
void settings_page_content(App& app, Settings& settings);

}  // namespace kestrava
