// A rounded card drawn behind content of any size: fill, optional stroke, corner
// radius and inner margins. The card takes the content's size plus the margins.
#pragma once

#include <functional>
#include <optional>

#include "theme/color.h"

namespace kestrava {

struct CardLook {
    Color fill;
    std::optional<Color> stroke;  // 1 point, inside the card's edge
    float radius = 8;
    float margin_x = 14;  // left and right
    float margin_y = 10;  // top and bottom
};

// Draws `content` at the cursor inset by the margins, then the card behind it,
// and reserves the card's rectangle in the layout.
void card_frame(const CardLook& look, const std::function<void()>& content);

}  // namespace kestrava
