// The rows, separator and width rule of the program's context menus, the inline
// radio option for short horizontal choices and the full-width rule between page
// sections.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "theme/color.h"
#include "theme/icons.h"
#include "theme/widget_core.h"

namespace kestrava {

// The width a context menu needs so that every row fits its text, the icon and the
// gaps: the widest text (regular, 15 points) + 80, at least 200.
float context_menu_width(std::span<const std::string_view> texts);
// The same rule for an already measured widest text.
float context_menu_width_for(float widest);

// One menu row, the available width × 34, icon at the right end. A danger row is
// red, and white on red while hovered.
Interaction context_menu_item(Icon icon, std::string_view text, bool danger);

// A thin line across the menu, 9 high.
void context_menu_separator();

// A compact radio option with its label in `label` (16 points): (label width + 32)
// × 30, the mark 12 from the left edge, the label 32 from it; true only when
// clicked while not selected.
bool radio_option(bool selected, std::string_view text, Color label);

// One option of a horizontal choice, its label in palette colour 10.
bool inline_radio(bool selected, std::string_view text);

// A 1-point line across the available width.
void horizontal_rule();

}  // namespace kestrava
