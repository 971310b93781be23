// The Cloud list's texts made from the site's values, and its order: the date,
// the duration and the privacy label of a row, the sort by publication time, the
// title as drawn and the test for a video id that may be used in a request or a
// link. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "youtube/cloud_video.h"

namespace kestrava {

// The text cut at every `byte`, empty pieces kept; no `byte` gives one piece.
std::vector<std::string> split_by_byte(std::string_view text, char byte);

// "2024-03-15T10:20:30Z" → "15.03.2024"; empty unless the first 10 bytes form
// three pieces separated by "-" and end on a character boundary.
std::string cloud_date_text(std::string_view published_at);

// An ISO 8601 duration ("PT1H2M3S") as "1:02:03" or "4:05"; days are dropped,
// numbers saturate at 2^64 − 1, anything else gives "0:00".
std::string cloud_duration_text(std::string_view duration);

// The label of "unlisted", "public" or "private"; empty for any other text.
std::string cloud_privacy_label(std::string_view privacy_status);

// Stable, larger publishedAt first (byte order); empty stamps go last.
void sort_cloud_videos_newest_first(std::vector<CloudVideo>& videos);

// The title with U+0000–U+001F and U+007F–U+009F each replaced by a space.
std::string cloud_display_title(std::string_view title);

// 1 to 64 characters of A–Z, a–z, 0–9, "-" and "_".
bool usable_video_id(std::string_view id);

}  // namespace kestrava
