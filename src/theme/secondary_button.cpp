/*
 * Sizes a button to its bold caption and leaves drawing and input to filled_button, passing on
 * only its clicked result.
 */
#include "theme/secondary_button.h"

#include <imgui.h>

#include <algorithm>

#include "theme/buttons.h"
#include "theme/palette.h"
#include "theme/text.h"

namespace kestrava {

bool secondary_button(std::string_view text) {
    constexpr float kMinWidth = 100;
    constexpr float kHeight = 36;
    constexpr float kTextPoints = 13;  // the filled button's caption size
    const float padding = ImGui::GetStyle().FramePadding.x * 2;
    // With 8 of frame padding per side, a caption 60 wide gets 100, one 120 wide gets 136.
    const float width = std::max(kMinWidth, text_size(Family::Bold, kTextPoints, text).x + padding);
    return filled_button(text, theme_color(7), width, kHeight).clicked;
}

}  // namespace kestrava
