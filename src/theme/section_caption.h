// The caption row above a group of navigation entries (sidebar and settings window).
#pragma once

#include <string_view>

namespace kestrava {

// 8 points of space, then the stored caption lower-cased with its first character
// upper-cased ("БИБЛИОТЕКА" shows "Библиотека"), regular 11.5 pt in the theme's
// colour 12.
void section_caption(std::string_view stored);

}  // namespace kestrava
