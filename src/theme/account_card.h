// The compact radio option of the Cloud settings page's privacy choice.
#pragma once

#include <string_view>

namespace kestrava {

// 30 high and 32 wider than its label (16 points, palette colour 13, 32 from the
// left edge); 12 from the left edge a disc of radius 10 in the accent colour with
// a white dot of radius 4 when selected, else a ring of radius 9 (2-point stroke)
// in palette colour 11, 13 while hovered. True only when clicked while not
// selected.
bool account_card(bool selected, std::string_view label);

}  // namespace kestrava
