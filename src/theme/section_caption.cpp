/*
 * Puts fixed space above a caption whose letter case is changed for display only; the stored text
 * stays as it is.
 */
#include "theme/section_caption.h"

#include <imgui.h>

#include "theme/formatters.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

void section_caption(std::string_view stored) {
    add_space(8);
    line_label(caption_case(stored), Family::Regular, 11.5f, theme_color(12));
}

}  // namespace kestrava
