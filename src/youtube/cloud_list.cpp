/*
 * Fetches the connected channel's videos on a detached worker and hands them back to the state
 * that asked. refresh_cloud_list gathers what the worker needs, starts it and keeps the result
 * slot in list_fetch. The worker runs fetch_cloud_videos, which asks the API batch by batch, has
 * missing videos forgotten, turns the items into rows and loads their pictures one by one.
 * take_cloud_list_outcome has to be called repeatedly afterwards, until the slot is full, to move
 * the rows or the error text into the state. The owner mark ties an outcome to the account it was
 * fetched for.
 */
#include "youtube/cloud_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>

#include "youtube/api.h"
#include "youtube/cloud_video_fields.h"
#include "youtube/reconcile.h"
#include "youtube/thumbnail_decode.h"
#include "youtube/thumbnail_fetch.h"
#include "youtube/worker_thread.h"
#include "youtube/youtube_state.h"

namespace kestrava {
namespace {

// Thumbnails that failed without an answer before the rest of a fetch's rows go
// without one: the host is taken as unreachable.
constexpr int kSilentThumbnailsAllowed = 3;

// A member of an object that is a string, else null.
const std::string* string_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

// A member of an object, else null.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// A member of an object that is an object, else null.
const nlohmann::json* object_member(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    return found && found->is_object() ? found : nullptr;
}

std::string string_or_empty(const std::string* text) { return text ? *text : std::string(); }

// The thumbnails of one fetch, one after another on its agent.
class ThumbnailLoader {
   public:
    ThumbnailLoader(HttpAgent& agent, const CloudFetchSettings& settings)
        : agent_(agent), settings_(settings) {}

    std::optional<RgbaImage> load(std::string_view url) {
        if (silent_failures_ >= kSilentThumbnailsAllowed) return std::nullopt;
        const auto bytes = fetch_thumbnail(agent_, url, settings_.thumbnail_limit);
        if (!bytes) {
            // Only NoAnswer counts towards giving up; any other miss costs just this row its
            // picture.
            if (bytes.error() == ThumbnailMiss::NoAnswer) ++silent_failures_;
            return std::nullopt;
        }
        return decode_thumbnail(*bytes, settings_.thumbnail_size);
    }

   private:
    // Both members are references, so the agent and the settings must outlive the loader.
    HttpAgent& agent_;
    const CloudFetchSettings& settings_;
    // Counted over the whole fetch and not reset by a success: after the third NoAnswer, load
    // returns without a request for each later row.
    int silent_failures_ = 0;
};

// The batch's answer as its list of items, or none when it holds no list.
std::optional<std::span<const nlohmann::json>> answer_items(const nlohmann::json& answer,
                                                            std::size_t asked) {
    // The span returned below points into `answer`, which has to stay alive while the items are
    // read.
    const nlohmann::json* items = member(answer, "items");
    if (!items || !items->is_array()) return std::nullopt;
    const auto& elements = items->get_ref<const nlohmann::json::array_t&>();
    if (elements.size() <= asked) return std::span(elements);
    std::fprintf(stderr, "youtube: %zu videos in an answer for %zu ids, the rest dropped\n",
                 elements.size(), asked);
    return std::span(elements).first(asked);
}

// Forgets the batch's videos of a known channel that the answer does not list.
void forget_missing(std::span<const std::pair<std::string, std::string>> batch,
                    std::span<const nlohmann::json> items, UploadedVideos& list,
                    const std::optional<std::filesystem::path>& save_path) {
    // An empty list passes this check too, so an answer with no items forgets every pair of the
    // batch that has a channel. The search below also relies on the check when it dereferences
    // each id.
    const bool every_item_named = std::ranges::all_of(
        items, [](const nlohmann::json& item) { return string_member(item, "id") != nullptr; });
    // An element without a string id might be any of them.
    if (!every_item_named) return;
    for (const auto& [id, channel] : batch) {
        // collect_map_pairs takes entries without a channel for any account, so a missing one may
        // belong to another channel and is kept.
        if (channel.empty()) continue;
        const bool returned = std::ranges::any_of(
            items, [&id](const nlohmann::json& item) { return *string_member(item, "id") == id; });
        if (!returned) forget_videos(list, save_path, id);
    }
}

std::string batch_query(std::span<const std::pair<std::string, std::string>> batch) {
    std::string ids;
    for (const auto& [id, channel] : batch) {
        if (!ids.empty()) ids += ',';
        ids += id;
    }
    // The joined list is encoded as one query value, so a character such as & inside an id does
    // not start another parameter.
    return percent_encode(ids);
}

}  // namespace

CloudPairs collect_map_pairs(const CloudMap& index, const Account& account) {
    CloudPairs pairs;
    for (const auto& [id, channel] : index) {
        if (channel.empty() || channel == account.channel_id || channel == account.channel) {
            pairs.emplace_back(id, channel);
        }
    }
    return pairs;
}

CloudVideo cloud_video_from_item(const nlohmann::json& item) {
    const nlohmann::json* snippet = object_member(item, "snippet");
    // This and contentDetails may be of any type, as string_member itself checks that it was given
    // an object.
    const nlohmann::json* status = member(item, "status");
    const nlohmann::json* details = member(item, "contentDetails");
    const nlohmann::json null_value;
    // Without a snippet object the fields are read from null: title and publishedAt come out empty
    // and the row keeps a null snippet.
    const nlohmann::json& kept = snippet ? *snippet : null_value;

    CloudVideo video;
    video.id = string_or_empty(string_member(item, "id"));
    video.title = string_or_empty(string_member(kept, "title"));
    video.published_at = string_or_empty(string_member(kept, "publishedAt"));
    video.date_text = cloud_date_text(video.published_at);
    video.privacy_label = cloud_privacy_label(
        string_or_empty(status ? string_member(*status, "privacyStatus") : nullptr));
    video.duration_text = cloud_duration_text(
        string_or_empty(details ? string_member(*details, "duration") : nullptr));
    // A copy, because the item belongs to an answer that is gone once its batch is done.
    video.snippet = kept;
    return video;
}

std::optional<std::string> cloud_thumbnail_url(const nlohmann::json& item) {
    const nlohmann::json* snippet = object_member(item, "snippet");
    const nlohmann::json* thumbnails = snippet ? member(*snippet, "thumbnails") : nullptr;
    if (!thumbnails) return std::nullopt;
    for (const std::string_view size : {"medium", "default"}) {
        const nlohmann::json* thumbnail = member(*thumbnails, size);
        // A "medium" entry without a string url does not end the search; "default" is tried next.
        if (const std::string* url = thumbnail ? string_member(*thumbnail, "url") : nullptr) {
            return *url;
        }
    }
    return std::nullopt;
}

CloudListOutcome fetch_cloud_videos(const YouTubeService& service, const Account& account,
                                    const CloudPairs& pairs, UploadedVideos& list,
                                    const std::optional<std::filesystem::path>& save_path,
                                    const CloudFetchSettings& settings) {
    std::vector<CloudVideo> videos;
    // No pairs means success with no rows, and no request is made, not even for the token.
    if (pairs.empty()) return videos;
    HttpAgent agent = new_api_agent(service);
    const auto token = fetch_access_token(agent, service, account);
    if (!token) return std::unexpected(token.error());
    ThumbnailLoader thumbnails(agent, settings);

    const std::span<const std::pair<std::string, std::string>> all(pairs);
    for (std::size_t start = 0; start < all.size(); start += kCloudBatch) {
        // With 120 pairs the batches start at 0, 50 and 100 and hold 50, 50 and 20 ids. The min is
        // needed because subspan must not reach past the end.
        const auto batch = all.subspan(start, std::min(kCloudBatch, all.size() - start));
        HttpRequest request;
        request.url = fmt::format("{}/youtube/v3/videos?part=snippet,status,contentDetails&id={}",
                                  service.api_base, batch_query(batch));
        request.headers = {{"Authorization", *token}};
        const auto answer = read_api_json(agent.request(request));
        // A failed batch drops the rows of the earlier batches too, but what forget_missing
        // removed for those stays removed.
        if (!answer) return std::unexpected(fmt::format("{}{}", kCloudListFailure, answer.error()));
        const auto items = answer_items(*answer, batch.size());
        if (!items) return std::unexpected(std::string(kNoItemsInAnswer));
        forget_missing(batch, *items, list, save_path);
        for (const nlohmann::json& item : *items) {
            CloudVideo video = cloud_video_from_item(item);
            if (const auto url = cloud_thumbnail_url(item)) video.thumbnail = thumbnails.load(*url);
            videos.push_back(std::move(video));
        }
    }
    // Until here the rows follow the batches, which follow the index's order, so the sort has to
    // run over all of them together.
    sort_cloud_videos_newest_first(videos);
    return videos;
}

void YouTubeState::refresh_cloud_list(ThumbnailSize thumbnail_size) {
    if (!account) return;
    const std::string owner = owner_mark(*account);
    if (list_fetch) {
        // The running fetch goes on with the thumbnail size it was started with; this call's size
        // is not used.
        if (list_fetch->owner == owner) return;
        // Another account's fetch: its outcome would be dropped anyway.
        list_fetch.reset();
    }
    // The guard from lock() is a temporary, so the index is held just for this statement, while
    // the pairs are copied, and not during the fetch.
    CloudPairs pairs = collect_map_pairs(*cloud_index.lock(), *account);
    CloudListFetch fetch{.owner = owner};
    CloudFetchSettings settings = cloud_fetch_settings;
    settings.thumbnail_size = thumbnail_size;
    std::optional<std::filesystem::path> save_path;
    // For a damaged list the path stays empty, so forget_videos gets no file to save to.
    if (!list_damaged) save_path = videos_path;

    // The worker may outlive both this call and list_fetch, so it owns its inputs and shares the
    // result slot. If list_fetch is reset meanwhile, the slot lives on until the worker lets go of
    // it.
    auto started =
        start_detached([copy = service, signed_in = clone_account(*account),
                        pairs = std::move(pairs), list = uploaded, save_path = std::move(save_path),
                        settings = std::move(settings), slot = fetch.result]() {
            CloudListOutcome outcome;
            // Every exception becomes an error outcome. Otherwise the slot would stay empty, and
            // list_fetch would block each later refresh for the same account.
            try {
                if (settings.worker_probe) settings.worker_probe();
                outcome = fetch_cloud_videos(copy, signed_in, pairs, *list, save_path, settings);
            } catch (...) {
                outcome = std::unexpected(worker_failure_text(kCloudListFailure));
            }
            slot->set(std::move(outcome));
        });
    if (!started) {
        cloud_error = fmt::format("{}{}", kCloudListFailure, started.error());
        return;
    }
    // Stored only after the worker has started, so a failed start leaves no fetch that would never
    // finish.
    list_fetch = std::move(fetch);
    cloud_error.clear();
}

void YouTubeState::take_cloud_list_outcome() {
    if (!list_fetch) return;
    // Takes the outcome and leaves the slot empty. Nothing there means the worker is still busy,
    // so list_fetch stays for the next call.
    std::optional<CloudListOutcome> outcome = list_fetch->result->exchange(std::nullopt);
    if (!outcome) return;
    // Moved out first, because the reset destroys the fetch that holds it.
    const std::string owner = std::move(list_fetch->owner);
    list_fetch.reset();
    // A fetch of an account that is no longer connected shows nothing.
    if (!connected_as(owner)) return;
    // On failure cloud_videos is left alone, so the rows of an earlier fetch stay beside the
    // error.
    if (!*outcome) {
        cloud_error = std::move(outcome->error());
        return;
    }
    cloud_videos = std::move(**outcome);
}

}  // namespace kestrava
