// The two-row timeline of the player page (cuts and mutes over the waveform, the
// selection and the playhead) with its hint line, and what dragging and clicking
// on it do: select, scrub, seek.
#pragma once

#include "player/player_page.h"

namespace kestrava {

// 82 points high across the available width, then the hint line.
void timeline(PlayerPage& page, PageClock::time_point now, NextPass& next);

}  // namespace kestrava
