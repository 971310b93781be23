#include <fmt/format.h>
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cloud_support.h"
#include "youtube/cloud_list.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::CloudHome;
using test::FakeGoogle;
using test::read_bytes;
using test::video_item;

const std::vector<std::string> kAnyVideo = {"--refresh-token", "rt-0", "--any-video"};

std::vector<std::string> row_ids(const YouTubeState& state) {
    std::vector<std::string> ids;
    for (const CloudVideo& video : state.cloud_videos) ids.push_back(video.id);
    return ids;
}

std::vector<std::string> queries_of_list(const FakeGoogle& google) {
    std::vector<std::string> queries;
    for (const json& entry : google.log_of("GET", "/youtube/v3/videos")) {
        queries.push_back(entry["query"].get<std::string>());
    }
    return queries;
}

TEST(CloudFetch, AsksInBatchesOfFiftyAndNothingForAnEmptyIndex) {
    const FakeGoogle google(kAnyVideo);
    CloudHome home(google);
    home.add_index_entry("other", "UC9");  // another channel's
    home.state.refresh_cloud_list();
    ASSERT_TRUE(home.pump_until_fetched());
    EXPECT_TRUE(home.state.cloud_videos.empty());
    EXPECT_EQ(home.state.cloud_error, "");
    EXPECT_TRUE(google.log().empty());

    std::vector<std::string> ids;
    for (int i = 0; i < 51; ++i) {
        ids.push_back(fmt::format("v{:02}", i));
        home.add_index_entry(ids.back(), i % 2 == 0 ? "UC1" : "");
    }
    home.state.refresh_cloud_list();
    ASSERT_TRUE(home.pump_until_fetched());
    EXPECT_EQ(home.state.cloud_error, "");
    EXPECT_EQ(home.state.cloud_videos.size(), 51u);
    const std::vector<std::string> first(ids.begin(), ids.begin() + 50);
    EXPECT_EQ(queries_of_list(google),
              (std::vector<std::string>{"part=snippet,status,contentDetails&id=" +
                                            fmt::format("{}", fmt::join(first, "%2C")),
                                        "part=snippet,status,contentDetails&id=v50"}));
    EXPECT_EQ(google.log_of("POST", "/token").size(), 1u);
    for (const json& entry : google.log_of("GET", "/youtube/v3/videos")) {
        EXPECT_EQ(entry["headers"]["authorization"], "Bearer at-1");
    }
}

// What one fetch leaves behind: the rows, the error text and the records on disk.
TEST(CloudFetch, ForgetsOnlyWhatASoundAnswerLacks) {
    const std::string no_items = std::string(kNoItemsInAnswer);
    struct Row {
        const char* what;
        std::vector<std::string> options;
        json knobs;
        std::string error;
        std::vector<std::string> rows;
        std::vector<std::string> left;  // ids still recorded
    };
    const json kept = video_item("kept", "2024-02-01T00:00:00Z");
    const json list_answer = [](json body) {
        return json{{"GET /youtube/v3/videos", {{"status", 200}, {"body", std::move(body)}}}};
    }(json::object());
    const std::vector<Row> rows = {
        {"a sound answer", {}, json::object(), "", {"kept"}, {"free", "kept"}},
        {"no items",
         {},
         {{"GET /youtube/v3/videos", {{"status", 200}, {"body", {{"kind", "x"}}}}}},
         no_items,
         {"old"},
         {"free", "gone", "kept"}},
        {"items an object",
         {},
         {{"GET /youtube/v3/videos", {{"status", 200}, {"body", {{"items", json::object()}}}}}},
         no_items,
         {"old"},
         {"free", "gone", "kept"}},
        {"an HTML page",
         {},
         {{"GET /youtube/v3/videos",
           {{"status", 200},
            {"body", "<html><body>Proxy</body></html>"},
            {"headers", {{"Content-Type", "text/html"}}}}}},
         no_items,
         {"old"},
         {"free", "gone", "kept"}},
        {"an element with a numeric id",
         {},
         {{"GET /youtube/v3/videos",
           {{"status", 200}, {"body", {{"items", {{{"id", 7}}, kept}}}}}}},
         "",
         {"kept", ""},
         {"free", "gone", "kept"}},
        {"a refused grant",
         {"--revoked"},
         json::object(),
         "вход в Google истёк, подключите YouTube заново",
         {"old"},
         {"free", "gone", "kept"}},
        {"a failing batch",
         {},
         {{"GET /youtube/v3/videos", {{"status", 500}}}},
         "Не удалось получить список роликов: ошибка Google 500",
         {"old"},
         {"free", "gone", "kept"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> options = {"--refresh-token", "rt-0"};
        options.insert(options.end(), row.options.begin(), row.options.end());
        const FakeGoogle google(options);
        google.set_videos(json::array({kept}));
        google.set_knobs(row.knobs);
        CloudHome home(google);
        home.add_upload("gone", "UC1");
        home.add_upload("free", "");  // might be another channel's: never forgotten here
        home.add_upload("kept", "UC1");
        home.state.cloud_videos.emplace_back().id = "old";

        home.state.refresh_cloud_list();
        ASSERT_TRUE(home.pump_until_fetched()) << row.what;
        EXPECT_EQ(home.state.cloud_error, row.error) << row.what;
        EXPECT_EQ(row_ids(home.state), row.rows) << row.what;
        EXPECT_EQ(home.listed_ids(), row.left) << row.what;
        EXPECT_EQ(home.indexed_ids(), row.left) << row.what;
        const bool gone_kept = row.left.size() == 3;
        EXPECT_EQ(read_bytes(home.state.videos_path).find("\"gone\"") != std::string::npos,
                  gone_kept)
            << row.what;
        EXPECT_EQ(
            read_bytes(home.data / "youtube_cloud.json").find("\"gone\"") != std::string::npos,
            gone_kept)
            << row.what;
    }
}

TEST(CloudFetch, ReadsNoMoreItemsThanAskedAndNoFurtherPage) {
    const FakeGoogle google({"--refresh-token", "rt-0"});
    json items = json::array();
    for (int i = 0; i < 60; ++i)
        items.push_back(video_item(fmt::format("x{:02}", i), "2024-01-01"));
    google.set_knobs({{"GET /youtube/v3/videos",
                       {{"status", 200}, {"body", {{"items", items}, {"nextPageToken", "p2"}}}}}});
    CloudHome home(google);
    for (int i = 0; i < 50; ++i) home.add_index_entry(fmt::format("x{:02}", i), "");
    home.state.refresh_cloud_list();
    ASSERT_TRUE(home.pump_until_fetched());
    EXPECT_EQ(home.state.cloud_error, "");
    EXPECT_EQ(home.state.cloud_videos.size(), 50u);
    EXPECT_EQ(google.log_of("GET", "/youtube/v3/videos").size(), 1u);
}

TEST(CloudFetch, ARefreshWhileOneIsPendingStartsNothing) {
    const FakeGoogle google(kAnyVideo);
    google.set_knobs({{"GET /youtube/v3/videos", {{"hold", "list"}}}});
    CloudHome home(google);
    home.add_index_entry("a", "UC1");
    home.state.refresh_cloud_list();
    ASSERT_TRUE(google.wait_until_held("list", 30s));
    EXPECT_TRUE(home.state.pump()) << "a pending fetch keeps the window busy";
    home.state.refresh_cloud_list();
    google.release("list");
    ASSERT_TRUE(home.pump_until_fetched());
    EXPECT_EQ(row_ids(home.state), std::vector<std::string>{"a"});
    EXPECT_EQ(google.log_of("POST", "/token").size(), 1u);
    EXPECT_EQ(google.log_of("GET", "/youtube/v3/videos").size(), 1u);
    EXPECT_FALSE(home.state.pump());
}

// A fetch of the account that was disconnected shows nothing under the next one.
TEST(CloudFetch, AnotherAccountsOutcomeIsDropped) {
    for (const bool next_refreshes : {false, true}) {
        const FakeGoogle google(kAnyVideo);
        google.set_knobs({{"GET /youtube/v3/videos", {{"hold", "list"}, {"times", 1}}}});
        CloudHome home(google);
        home.add_upload("a1", "UC1");
        home.state.refresh_cloud_list();
        ASSERT_TRUE(google.wait_until_held("list", 30s));
        const auto first_slot = home.state.list_fetch->result;

        home.state.disconnect();
        EXPECT_TRUE(home.state.cloud_videos.empty());
        home.state.account = CloudHome::account("UC2", "Другой");
        if (next_refreshes) {
            home.state.refresh_cloud_list();
            ASSERT_TRUE(home.state.list_fetch);
            EXPECT_NE(home.state.list_fetch->result, first_slot) << "a new fetch at once";
            ASSERT_TRUE(home.pump_until_fetched());
        }
        google.release("list");
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!first_slot->lock()->has_value() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(first_slot->lock()->has_value());
        ASSERT_TRUE(home.pump_until_fetched());
        EXPECT_TRUE(home.state.cloud_videos.empty()) << next_refreshes;
        EXPECT_EQ(home.state.cloud_error, "") << next_refreshes;
    }
}

TEST(CloudFetch, AWorkerEndedByAnExceptionLeavesItsText) {
    const FakeGoogle google(kAnyVideo);
    CloudHome home(google);
    home.add_index_entry("a", "UC1");
    home.state.cloud_fetch_settings.worker_probe = [] { throw std::bad_alloc(); };
    home.state.refresh_cloud_list();
    ASSERT_TRUE(home.pump_until_fetched());
    EXPECT_EQ(home.state.cloud_error, "Не удалось получить список роликов: std::bad_alloc");
    EXPECT_FALSE(home.state.list_fetch);

    home.state.cloud_fetch_settings.worker_probe = nullptr;
    home.state.refresh_cloud_list();
    EXPECT_EQ(home.state.cloud_error, "");
    ASSERT_TRUE(home.pump_until_fetched());
    EXPECT_EQ(row_ids(home.state), std::vector<std::string>{"a"});
}

TEST(CloudFetch, NothingWithoutAnAccount) {
    const FakeGoogle google(kAnyVideo);
    CloudHome home(google);
    home.add_index_entry("a", "");
    home.state.account.reset();
    home.state.refresh_cloud_list();
    EXPECT_FALSE(home.state.list_fetch);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(google.log().empty());
}

}  // namespace
}  // namespace kestrava
