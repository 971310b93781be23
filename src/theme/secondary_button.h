// The secondary push button of settings pages ("Изменить", "Обзор", "Отмена").
#pragma once

#include <string_view>

namespace kestrava {

// A filled button on the secondary surface (palette colour 7), 36 high and at least
// 100 wide; true in the pass it is activated (a click, or keyboard activation).
bool secondary_button(std::string_view text);

}  // namespace kestrava
