// The application object's player page slot: ending the page and pausing it.
#include <utility>

#include "main/app.h"
#include "main/background_save.h"

namespace kestrava {

std::optional<std::future<ExportResult>> App::close_player() {
    if (!player) return std::nullopt;
    // The save has to be taken out while the page still exists; the reset below destroys it.
    std::optional<std::future<ExportResult>> save = take_pending_save(*player);
    player.reset();
    return save;
}

// Ends the page, but a clip save still pending is passed on together with the engine instead of
// being dropped with it.
void App::leave_player() {
    if (std::optional<std::future<ExportResult>> save = close_player()) {
        hand_over_clip_save(engine, std::move(*save));
    }
}

// Passes the pending save on like leave_player, but keeps the page open.
void App::hand_over_player_save() {
    if (!player) return;
    if (std::optional<std::future<ExportResult>> save = take_pending_save(*player)) {
        hand_over_clip_save(engine, std::move(*save));
    }
}

void App::pause_player() {
    // The call is a toggle, so without the is_playing test it would start a paused player.
    if (player && player->player.is_playing()) player->player.toggle_playback();
}

}  // namespace kestrava
