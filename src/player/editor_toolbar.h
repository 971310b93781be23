// The editing controls of the player's toolbar row: cut and mute of the
// selection, undo, and the save row (the save button, or the progress of this
// page's export, or a note while another export still runs).
#pragma once

#include <optional>

#include "player/edit_ranges.h"
#include "player/player_page.h"

namespace kestrava {

// "Вырезать" and "Без звука", disabled without a selection. A click, or else
// the key (X, M) with a selection, adds the range to the player and clears the
// page's selection.
void edit_buttons(PlayerPage& page, const std::optional<EditRange>& selection, bool cut_key,
                  bool mute_key);

// "Отменить", disabled while there is nothing to undo; a click or Ctrl+Z undoes.
void undo_button(Player& player, bool undo_key);

// The progress of the page's export, "Дождитесь прежней нарезки…" while another
// export runs, or else the save button. `save_request` is written only by the
// save button.
void save_clip_row(const PlayerPage& page, bool save_key, bool& save_request);

// "Сохранить", disabled without edits; `save_request` becomes whether the user
// asked to save in this pass.
void save_clip_button(bool edits_present, bool save_key, bool& save_request);

}  // namespace kestrava
