// The library page in the central area when no file is open: the current tab's
// title with "Открыть папку" and "Удалить все", the summary of its files, and its
// grid or the hint of an empty tab, then the action chosen on a tile; on the Cloud
// tab, the channel's videos and the action chosen on a row.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"
#include "gallery/tile_action.h"
#include "youtube/cloud_tab.h"

namespace kestrava {

struct App;

// The hint of an empty file tab (0 replays, 1 clips, 2 recordings, 3 favourites),
// with the hotkeys of the settings as key caps joined by "+".
std::string empty_tab_text(std::uint64_t tab, const Settings& settings);

// The line above the grid: "3 шт., 4 МБ".
std::string library_summary(std::uint64_t count, std::uint64_t bytes);

// Draws the current tab's page at the cursor and carries out its action, with
// `today` as the day number of the headings and date chips.
void library_page(App& app, const Settings& settings, std::int64_t today);
// The same with the local today.
void library_page(App& app, const Settings& settings);

// What a tile's action does: opens the file, flips its star, or opens a dialog
// (replacing a pending one).
void carry_out_tile_action(App& app, const TileAction& action);

// What a Cloud row's action does: opens the video's watch link, or opens the rename
// or delete dialog (the delete first empties the client's error text).
void carry_out_cloud_action(App& app, const CloudRowAction& action);

}  // namespace kestrava
