// The Cloud list tests' helpers beside LinkedState: Data API items for the
// stand-in's video table, bare cloud index entries, the ids the records hold, and
// pumping until a list fetch ended.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "youtube/youtube_state.h"

namespace kestrava::test {

// A Data API item of the video table with a thumbnail address ("" for none).
nlohmann::json video_item(std::string_view id, std::string_view published_at,
                          std::string_view thumbnail_url = "");

// A cloud index entry without a file (the index saved).
void add_index_entry(std::string_view id, std::string_view channel);

// The video ids the uploaded list and the cloud index hold, in key order.
std::vector<std::string> listed_ids(const YouTubeState& state);
std::vector<std::string> indexed_ids();

// Pumps until no list fetch is pending; false after `limit`.
bool pump_until_fetched(YouTubeState& state, std::chrono::seconds limit = std::chrono::seconds(60));

// Waits (at most 30 s) until a disconnect's revocations ended.
void wait_for_revocations();

}  // namespace kestrava::test
