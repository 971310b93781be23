// The library's Cloud tab: the channel's videos as rows with thumbnail, title,
// meta line and the watch, rename and delete buttons, and the states around them
// (not connected, loading, empty, failed). It reads the client state and hands
// back what was clicked; the library page carries that out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/texture.h"
#include "youtube/thumbnail_decode.h"

namespace kestrava {

class YouTubeState;
struct CloudVideo;

// What was clicked in the rows during one pass; a later click replaces an earlier one.
struct CloudRowAction {
    enum class Kind : std::uint8_t { Watch, Rename, Delete };
    Kind kind = Kind::Watch;
    std::string video_id;
    std::string title;  // Rename and Delete: the row's title as drawn
};

// What the tab asks its page to do after a pass.
struct CloudTabResult {
    std::optional<CloudRowAction> action;
    bool open_settings = false;  // "Открыть настройки" was clicked
};

// Draws the tab at the cursor. A refresh asked for in the header starts right away.
// A drawn row with an image and no texture yet gets one in `thumbs`, keyed by its id.
CloudTabResult cloud_tab(YouTubeState& youtube, std::map<std::string, Texture>& thumbs);

// The header line: the title and, when connected and no fetch runs, "Обновить".
// True when "Обновить" was clicked.
bool cloud_list_header(const YouTubeState& youtube);
bool cloud_refresh_button(const YouTubeState& youtube);

// The spinner followed by "Загружаю список роликов…".
void cloud_loading_label();

// The card content of one row at the full available width.
void cloud_list_rows(const Texture* texture, const CloudVideo& video,
                     std::optional<CloudRowAction>& action, bool busy);
// One row: thumbnail with the duration badge, text column, buttons.
void cloud_video_row(const Texture* texture, const CloudVideo& video,
                     std::optional<CloudRowAction>& action, bool busy);
// The title on one line and the meta line, in a column of that width.
void cloud_row(float column_width, const CloudVideo& video);
// The three buttons, or the spinner of a busy row; nothing for a row whose id is
// not a usable video id.
void cloud_row_actions(bool busy, std::optional<CloudRowAction>& action, const CloudVideo& video);

// The non-empty texts of the three, in their order.
std::vector<std::string_view> collect_nonempty_fields(const std::array<std::string_view, 3>& texts);
// The meta line: the date, duration and privacy that are not empty, joined by " · ".
std::string cloud_meta_line(const CloudVideo& video);
// The thumbnails' size in pixels for rows drawn at that scale (192×108 at 1).
ThumbnailSize cloud_thumbnail_size(float scale);
// The text column's width beside the thumbnail: what is left minus 420, at least 120.
float cloud_text_column_width(float width_beside_thumbnail);

}  // namespace kestrava
