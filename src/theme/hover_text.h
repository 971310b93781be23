// Hover texts of the kit: the text shown while the pointer rests on the last
// item, with another one for the item's disabled state.
#pragma once

#include <string_view>

namespace kestrava {

// The last item's hover text: `text` while it is hovered and enabled,
// `disabled_text` while it is hovered and disabled, else empty.
std::string_view hovered_text(std::string_view text, std::string_view disabled_text = {});

// Shows the text (nothing for an empty one). The text is never parsed. Inside
// BeginDisabled() the hover window would be dimmed too, so disabled items take
// their text with hovered_text and show it after EndDisabled().
void show_hover_text(std::string_view text);

// Both in one step, for items outside a disabled scope.
void hover_text(std::string_view text, std::string_view disabled_text = {});

}  // namespace kestrava
