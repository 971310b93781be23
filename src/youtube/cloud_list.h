// The Cloud list's fetch: the connected channel's pairs of the cloud index, the
// Data API's answers in batches of 50 ids turned into rows with their thumbnails,
// and the clean-up of the videos the channel no longer has. The fetch blocks and
// runs on its own worker; YouTubeState::refresh_cloud_list starts it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "youtube/account.h"
#include "youtube/cloud_index.h"
#include "youtube/cloud_video.h"
#include "youtube/service.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {

inline constexpr std::size_t kCloudBatch = 50;
inline constexpr std::string_view kCloudListFailure = "Не удалось получить список роликов: ";
inline constexpr std::string_view kNoItemsInAnswer =
    "Не удалось получить список роликов: YouTube прислал ответ без списка роликов";

// (video id, channel) of the index's entries that belong to the account: an empty
// channel, its channel id or its title; in the index's order.
using CloudPairs = std::vector<std::pair<std::string, std::string>>;
CloudPairs collect_map_pairs(const CloudMap& index, const Account& account);

// One element of an answer's "items" as a row, without its thumbnail.
CloudVideo cloud_video_from_item(const nlohmann::json& item);
// The element's "medium" thumbnail address, else its "default" one.
std::optional<std::string> cloud_thumbnail_url(const nlohmann::json& item);

// The rows of the pairs' videos, newest first, or the error text. A pair with a
// channel whose video the site did not return is forgotten (forget_videos with
// `save_path`), unless its batch's answer was not a sound list.
CloudListOutcome fetch_cloud_videos(const YouTubeService& service, const Account& account,
                                    const CloudPairs& pairs, UploadedVideos& list,
                                    const std::optional<std::filesystem::path>& save_path,
                                    const CloudFetchSettings& settings);

}  // namespace kestrava
