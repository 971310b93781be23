// The toolbar row of the player page: play and pause, time, speed, mute and the
// master volume, then the editing controls (cut and mute, undo, save); and the
// track volume rows of a three-track file.
#pragma once

#include <optional>

#include "player/edit_ranges.h"
#include "player/player_keys.h"
#include "player/player_page.h"

namespace kestrava {

// One row across the available width. `selection` is the page's selection when
// it is longer than 0.1 s; `save_request` is set when the user asks to save.
void transport_bar(PlayerPage& page, const PlayerKeys& keys,
                   const std::optional<EditRange>& selection, bool& save_request,
                   PageClock::time_point now, NextPass& next);

// "Приложение" and "Голос" in two equal columns.
void track_volume_rows(float& volume_game, float& volume_voice);

}  // namespace kestrava
