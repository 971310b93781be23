// The player page's header row (back link, title, and on the right the YouTube
// actions, Корзина, full window and the external player), the split button of an
// uploaded file, and the upload card's content while no channel is linked.
#pragma once

#include <string_view>

#include "player/player_page.h"

namespace kestrava {

void player_header(PlayerAction& action, std::string_view title, PlayerPage& page, bool full_window,
                   const HostedVideo& hosted, PageClock::time_point now, NextPass& next);

// "YouTube не подключён." with "Подключить" (OpenCloudSettings).
void upload_card_content(PlayerPage& page, const HostedVideo& hosted, PlayerAction& action);

}  // namespace kestrava
