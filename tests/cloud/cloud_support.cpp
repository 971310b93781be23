#include "cloud_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "platform/jpeg.h"
#include "youtube/cloud_index.h"
#include "youtube/process_wide.h"
#include "youtube/sign_in.h"
#include "youtube/sign_in_support.h"

namespace kestrava::test {

namespace fs = std::filesystem;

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
    if (!thumbnail_url.empty()) {
        item["snippet"]["thumbnails"]["medium"] = {{"url", thumbnail_url}};
    }
    return item;
}

std::string solid_jpeg(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 60;
        rgba[i + 2] = 30;
    }
    auto jpeg = encode_jpeg(rgba, width, height, 90);
    if (!jpeg) ADD_FAILURE() << "no JPEG";
    return jpeg.value_or("");
}

CloudHome::CloudHome(const FakeGoogle& google) : data(dir / "data") {
    start_https_layer();
    fs::create_directories(data);
    cloud_index.lock()->clear();
    cloud_index_path.set(std::nullopt);
    uploaded_unsaved.store(false);
    current_account.set(std::nullopt);
    auto browser = std::make_shared<Guarded<std::optional<std::string>>>();
    state =
        YouTubeState::load(data / "youtube.dat", fake_google_service(google, dir / "key", browser));
    state.account = account("UC1");
}

CloudHome::~CloudHome() {
    // A disconnect's revocation ends before the stand-in and the folder go.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (revocations_running() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Account CloudHome::account(std::string channel_id, std::string channel) {
    return {"cid.apps.example",   "secret",   "rt-0",
            std::move(channel),   "unlisted", "openid https://www.googleapis.com/auth/youtube",
            std::move(channel_id)};
}

fs::path CloudHome::add_upload(std::string_view id, std::string_view channel) {
    const fs::path file = dir / "media" / fmt::format("{}.mp4", id);
    write_bytes(file, "media bytes");
    state.uploaded->lock()->insert_or_assign(file.string(),
                                             Video{std::string(id), std::string(channel), false});
    state.save_uploaded();
    add_index_entry(id, channel);
    return file;
}

void CloudHome::add_index_entry(std::string_view id, std::string_view channel) {
    cloud_index.lock()->insert_or_assign(std::string(id), std::string(channel));
    save_cloud_index();
}

std::vector<std::string> CloudHome::listed_ids() const {
    std::vector<std::string> ids;
    for (const auto& [key, video] : *state.uploaded->lock()) ids.push_back(video.id);
    return ids;
}

std::vector<std::string> CloudHome::indexed_ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, channel] : *cloud_index.lock()) ids.push_back(id);
    return ids;
}

bool CloudHome::pump_until_fetched(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        state.pump();
        if (!state.list_fetch) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace kestrava::test
