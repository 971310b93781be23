// The result card of a clip save: a check or an info icon, the message, and for
// a saved clip "Открыть".
#pragma once

#include "player/player_page.h"

namespace kestrava {

// Draws the card's content where the page placed it; "Открыть" sets OpenClip.
void save_notice_card(const SaveNotice& notice, PlayerAction& action);

}  // namespace kestrava
