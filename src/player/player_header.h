// The player page's header row (back link, title, and on the right the YouTube
// actions, Корзина, full window and the external player) and the split button of
// an uploaded file.
#pragma once

#include <string>
#include <string_view>

#include "player/player_page.h"
#include "theme/color.h"

namespace kestrava {

void player_header(PlayerAction& action, std::string_view title, PlayerPage& page, bool full_window,
                   const HostedVideo& hosted, PageClock::time_point now, NextPass& next);

// The right-hand buttons of the header, laid out from the row's right edge leftward
// `right` at the row's top `top`; returns the left edge of the leftmost.
float player_header_actions(PlayerAction& action, PlayerPage& page, bool full_window,
                            const HostedVideo& hosted, float right, float top,
                            PageClock::time_point now, NextPass& next);

// The width of the header's right-hand buttons, measured before they are drawn.
float player_header_actions_width(const HostedVideo& hosted);

// The split button of an uploaded file at the cursor: watch on the site, copy the
// link, and "more" (the upload panel with the deletion offer).
void hosted_video_actions(PlayerPage& page, std::string_view link, bool can_delete,
                          PageClock::time_point now, NextPass& next);

// The split button's width: its caption plus 102 points.
float hosted_video_actions_width();

// The copy segment's feedback lasts 2 s after a copy; a clock that reads earlier
// than the copy also counts as within them.
bool link_copied(const PlayerPage& page, PageClock::time_point now);

// The fill of a split-button segment: green while its copy feedback runs, else red,
// scaled by 0.75 while the primary button is held on it and by 0.87 while hovered.
Color hosted_segment_color(bool hovered, bool held, bool copied);

// The caption of the upload button: "Загрузка N%" while an upload of the file runs.
std::string upload_button_caption(const HostedVideo& hosted);

}  // namespace kestrava
