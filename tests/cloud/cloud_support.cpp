/*
 * Builds the inputs of the Cloud list tests and waits for the work they start. Items and index
 * entries are prepared before a refresh, then pump_until_fetched drives the state on the calling
 * thread until its list fetch is gone. The index helpers work on the shared cloud_index, not on a
 * state of their own.
 */
#include "cloud_support.h"

#include <fmt/format.h>

#include <thread>

#include "youtube/cloud_index.h"
#include "youtube/sign_in.h"

namespace kestrava::test {

nlohmann::json video_item(std::string_view id, std::string_view published_at,
                          std::string_view thumbnail_url) {
    nlohmann::json item = {
        {"kind", "youtube#video"},
        {"id", id},
        {"snippet",
         {{"title", fmt::format("Ролик {}", id)},
          {"publishedAt", published_at},
          {"description", "Записано в Kestrava."},
          {"categoryId", "20"}}},
        {"contentDetails", {{"duration", "PT4M5S"}}},
        {"status", {{"privacyStatus", "unlisted"}}},
    };
    // Without an address the snippet gets no "thumbnails" key at all, so a test can add another
    // size itself.
    if (!thumbnail_url.empty()) {
        item["snippet"]["thumbnails"]["medium"] = {{"url", thumbnail_url}};
    }
    return item;
}

void add_index_entry(std::string_view id, std::string_view channel) {
    cloud_index.lock()->insert_or_assign(std::string(id), std::string(channel));
    save_cloud_index();
}

// Takes the id from the video, not from the map's key, so two files recorded with one video give
// its id twice.
std::vector<std::string> listed_ids(const YouTubeState& state) {
    std::vector<std::string> ids;
    for (const auto& [key, video] : *state.uploaded->lock()) ids.push_back(video.id);
    return ids;
}

std::vector<std::string> indexed_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, channel] : *cloud_index.lock()) ids.push_back(id);
    return ids;
}

// Pumps before it looks at the clock, so a state with no fetch pending returns true after one
// pump, even with a limit of zero.
bool pump_until_fetched(YouTubeState& state, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        state.pump();
        if (!state.list_fetch) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void wait_for_revocations() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (revocations_running() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace kestrava::test
