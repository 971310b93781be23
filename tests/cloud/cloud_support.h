// The Cloud list tests' home: a YouTubeState loaded from a scratch data folder and
// aimed at the stand-in for Google, with a connected account, records of uploads
// to put in its cloud index, list and files, and a pump that waits for the fetch.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch.h"
#include "tools/fake_google_server.h"
#include "youtube/youtube_state.h"

namespace kestrava::test {

// A Data API item of the video table with a thumbnail address ("" for none).
nlohmann::json video_item(std::string_view id, std::string_view published_at,
                          std::string_view thumbnail_url = "");

// A w × h JPEG of one colour.
std::string solid_jpeg(int width, int height);

struct CloudHome {
    explicit CloudHome(const FakeGoogle& google);
    ~CloudHome();
    CloudHome(const CloudHome&) = delete;
    CloudHome& operator=(const CloudHome&) = delete;

    // The account with channel id `channel_id` ("" for none) and title `channel`.
    static Account account(std::string channel_id, std::string channel = "Канал");

    // A media file in the scratch folder uploaded as `id` to `channel`: an entry
    // of the uploaded list (saved) and of the cloud index.
    std::filesystem::path add_upload(std::string_view id, std::string_view channel);
    // A cloud index entry alone (saved).
    void add_index_entry(std::string_view id, std::string_view channel);
    // The video ids the uploaded list and the cloud index hold.
    std::vector<std::string> listed_ids() const;
    std::vector<std::string> indexed_ids() const;

    // Pumps until no list fetch is pending; false after `limit`.
    bool pump_until_fetched(std::chrono::seconds limit = std::chrono::seconds(60));

    ScratchDir dir;
    std::filesystem::path data;
    YouTubeState state;
};

}  // namespace kestrava::test
