#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cloud/linked_state.h"
#include "cloud_support.h"
#include "jpeg_fixtures.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::add_index_entry;
using test::FakeGoogle;
using test::LinkedState;
using test::pump_until_fetched;
using test::video_item;

TEST(CloudRows, NewestFirstWithReducedThumbnailsFetchedWithoutCredentials) {
    LinkedState home;
    const FakeGoogle& google = home.google;
    google.set_videos(json::array({
        video_item("a", "2024-01-01T00:00:00Z", "{base}/vi/a/mqdefault.jpg"),
        video_item("b", "2024-03-01T00:00:00Z", "{base}/vi/b/mqdefault.jpg"),
        video_item("c", "2024-02-01T00:00:00Z", "{base}/vi/c/mqdefault.jpg"),
        video_item("plain", "2023-01-01T00:00:00Z", "{plain}/vi/plain/mqdefault.jpg"),
        video_item("zero", "2022-01-01T00:00:00Z", "file:///dev/zero"),
    }));
    // The "plain" picture is served as well, so its row can't lack an image merely because the
    // file is absent. Only "zero" has nothing to serve.
    for (const char* id : {"a", "b", "c", "plain"}) {
        google.put_file(std::string("/vi/") + id + "/mqdefault.jpg", test::solid_jpeg(320, 180));
    }
    for (const char* id : {"a", "b", "c", "plain", "zero"}) add_index_entry(id, "UC1");
    home.state.refresh_cloud_list();
    ASSERT_TRUE(pump_until_fetched(home.state));
    EXPECT_EQ(home.state.cloud_error, "");

    // The order follows the publication dates, not the order of the items above: March, February
    // and January 2024, then 2023 and 2022. The flag says whether the row has an image.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"b", true}, {"c", true}, {"a", true}, {"plain", false}, {"zero", false}};
    ASSERT_EQ(home.state.cloud_videos.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CloudVideo& row = home.state.cloud_videos[i];
        EXPECT_EQ(row.id, expected[i].first);
        ASSERT_EQ(row.thumbnail.has_value(), expected[i].second) << row.id;
        if (!row.thumbnail) continue;
        // 320 × 180 is scaled by 192 / 320 = 0.6, which gives 192 × 108.
        EXPECT_EQ(row.thumbnail->width, 192) << row.id;
        EXPECT_EQ(row.thumbnail->height, 108) << row.id;
        EXPECT_EQ(row.thumbnail->pixels.size(), 192u * 108u * 4u) << row.id;
        EXPECT_EQ(row.thumbnail->pixels[3], 255) << row.id;
    }
    int thumbnail_requests = 0;
    for (const json& entry : google.log()) {
        // The scheme is checked before the path filter, so it covers the API requests too, not
        // just the thumbnails.
        EXPECT_EQ(entry["scheme"], "https") << entry.dump();
        if (!entry["path"].get<std::string>().starts_with("/vi/")) continue;
        ++thumbnail_requests;
        EXPECT_FALSE(entry["headers"].contains("authorization")) << entry.dump();
        EXPECT_FALSE(entry["headers"].contains("cookie")) << entry.dump();
    }
    EXPECT_EQ(thumbnail_requests, 3);
}

// Thumbnails that get no answer: after three of one fetch, the rest go without
// a request, so a dead image host cannot hold the list for long.
TEST(CloudRows, ThreeSilentThumbnailsEndTheRestsRequests) {
    LinkedState home;
    const FakeGoogle& google = home.google;
    json items = json::array();
    json knobs = json::object();
    for (int i = 0; i < 5; ++i) {
        const std::string id = "s" + std::to_string(i);
        const std::string path = "/vi/" + id + "/mqdefault.jpg";
        items.push_back(video_item(id, "2024-01-0" + std::to_string(i + 1), "{base}" + path));
        knobs[path] = {{"stall", true}};
    }
    google.set_videos(items);
    google.set_knobs(knobs);
    for (int i = 0; i < 5; ++i) add_index_entry("s" + std::to_string(i), "UC1");
    // The limit has to be set before the refresh below starts the fetch.
    home.state.cloud_fetch_settings.thumbnail_limit = 1s;
    const auto start = std::chrono::steady_clock::now();
    home.state.refresh_cloud_list();
    ASSERT_TRUE(pump_until_fetched(home.state));
    // Three time-outs of 1 s, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // Rows stay in the list without their images, including the two whose thumbnails were not
    // requested.
    EXPECT_EQ(home.state.cloud_videos.size(), 5u);
    int stalled = 0;
    for (const json& entry : google.log()) {
        if (entry["path"].get<std::string>().starts_with("/vi/")) ++stalled;
    }
    EXPECT_EQ(stalled, 3);
}

}  // namespace
}  // namespace kestrava
