// The central panel's content: the player page of the open file with the strip of
// the current tab's files under it, or the library of the current tab in a column
// centred in the panel and scrolled inside it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrava {

struct App;
struct FramePass;
struct PlayerAction;

// The column in an available width w: min(w − 60, 1500) wide, after a left margin
// of max(0, (w − 12 − width) / 2).
struct LibraryColumn {
    float width = 0;
    float margin = 0;
};
LibraryColumn library_column(float available_width);

// "Повторы", "Нарезки", "Записи", "Избранное", and "Облако" for tab 4 and beyond.
std::string_view library_tab_title(std::uint64_t tab);

// The player page while a file is open and the settings window is closed (carrying
// out the page's action); otherwise a vertical scroll area filling the panel,
// holding the library column.
void central_area(App& app, FramePass& pass);

// Carries out what the player page asked for in its pass: closing it (its clip save
// goes on in the background), a rescan, the cloud settings, full window, opening a
// saved clip, or the trash dialog. False when the page is gone or being replaced,
// so that nothing more is drawn under it.
bool carry_out_player_action(App& app, const PlayerAction& action);

// The column of the available width, centred.
void centered_library_column(App& app, FramePass& pass);

// The margin as space (to 1/32 point), then a child area exactly `width` wide with
// the library page of the current tab.
void library_area(float margin, float width, App& app, FramePass& pass);

}  // namespace kestrava
