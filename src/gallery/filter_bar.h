// The first line of a library tab: the six date chips on the left, and on the
// right the search field and the game filter, each with a clear button while it
// holds something. Every control edits the tab's filter state directly, so the
// grid applies it in the same pass.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <string>
#include <string_view>

#include "gallery/date_filter.h"

namespace kestrava {

inline constexpr float kDateChipHeight = 32;
inline constexpr float kSearchFieldWidth = 220;
inline constexpr float kGameFilterWidth = 200;
inline constexpr std::string_view kSearchHint = "Поиск по названию и игре";
inline constexpr std::string_view kAllGames = "Все игры";

// The chips, then the filter bar in the rest of the line.
void gallery_filter_header(DateFilter& date_filter, std::string& game_filter, std::string& search,
                           std::span<const std::string> games);

// The search field at the right end of the line, the game filter left of it, with
// their clear buttons; `line` is the header line's rectangle.
void gallery_filter_bar(const ImRect& line, std::string& game_filter, std::string& search,
                        std::span<const std::string> games);

// The game filter's list: "Все игры", then each game.
void game_filter_list(std::span<const std::string> games, std::string& game_filter);

// The 22 × 22 button centred 16 left of the field's right edge, on its vertical
// centre, with the id from `identity` alone; true when clicked. It must be called
// before the field itself, so it takes the pointer over the field.
bool clear_field_button(const ImRect& field, std::string_view identity);

}  // namespace kestrava
