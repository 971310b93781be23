// The Cloud list's records: a row (one video of the channel as the site describes
// it), the outcome of a list fetch, the one rename or delete started from the list,
// and the removal of a library file's upload, each with the slot its worker fills
// (spelled out: the window's code sees the update check's ResultSlot beside these).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/guarded.h"
#include "platform/rgba_image.h"
#include "youtube/thumbnail_decode.h"
#include "youtube/thumbnail_fetch.h"

namespace kestrava {

struct CloudVideo {
    std::string id;
    std::string title;
    std::string date_text;  // "15.03.2024", or empty
    std::string privacy_label;  // "По ссылке", "Открытый", "Приватный" or empty
    std::string duration_text;  // "4:05", "1:02:03"; never empty
    std::string published_at;   // as the site sent it; the sort key
    std::optional<RgbaImage> thumbnail;
    nlohmann::json snippet;  // the item's whole "snippet" (null when missing)
};

// A fetch's rows, newest first, or the error text.
using CloudListOutcome = std::expected<std::vector<CloudVideo>, std::string>;

// The running list fetch: its slot and the owner mark of the account it runs for.
struct CloudListFetch {
    std::string owner;
    std::shared_ptr<Guarded<std::optional<CloudListOutcome>>> result =
        std::make_shared<Guarded<std::optional<CloudListOutcome>>>();
};

// What a list fetch takes besides the account and the index's pairs.
struct CloudFetchSettings {
    ThumbnailSize thumbnail_size{};
    std::chrono::milliseconds thumbnail_limit = kThumbnailTimeLimit;
    // Tests only: runs first on the worker (an exception it throws ends the fetch).
    std::function<void()> worker_probe;
};

// The outcomes of a rename or delete from the Cloud list.
struct CloudVideoDeleted {};
struct CloudVideoRenamed {
    std::string title;  // exactly as sent
};
struct CloudVideoFailed {
    std::string text;
};
using CloudVideoOutcome = std::variant<CloudVideoDeleted, CloudVideoRenamed, CloudVideoFailed>;

// The one rename or delete started from the Cloud list.
struct CloudVideoJob {
    std::string video_id;
    std::string owner;  // owner mark of the account that started it
    std::shared_ptr<Guarded<std::optional<CloudVideoOutcome>>> result =
        std::make_shared<Guarded<std::optional<CloudVideoOutcome>>>();
};

// Removing a library file's uploaded video: success or the error text.
using FileDeleteOutcome = std::expected<void, std::string>;

struct FileDeleteJob {
    std::filesystem::path path;
    std::string video_id;
    std::shared_ptr<Guarded<std::optional<FileDeleteOutcome>>> result =
        std::make_shared<Guarded<std::optional<FileDeleteOutcome>>>();
};

}  // namespace kestrava
