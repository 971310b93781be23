// The navigation entry of the sidebar and the settings window, and the key chip
// that shows a hotkey as key caps or a prompt text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "theme/icons.h"
#include "theme/widget_core.h"

namespace kestrava {

// Fills the available width, 30 high; lit (hovered or selected) entries are drawn
// in the primary text colour. The caller switches the page on a click.
Interaction nav_item(bool selected, Icon icon, std::string_view text);

// A chip of the given width: the prompt in the dim colour when there is one, else
// one key cap per name, left to right. Never shorter than 40.
void key_chip(float width, std::span<const std::string> keys,
              std::optional<std::string_view> prompt);

}  // namespace kestrava
