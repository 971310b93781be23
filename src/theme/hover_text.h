// Hover texts of the kit: the text shown while the pointer rests on the last
// item, with another one for the item's disabled state.
#pragma once

#include <string_view>

namespace kestrava {

// While the last item is hovered: `text` when it is enabled, `disabled_text`
// when it is disabled (nothing when that is empty). The text is never parsed.
void hover_text(std::string_view text, std::string_view disabled_text = {});

}  // namespace kestrava
