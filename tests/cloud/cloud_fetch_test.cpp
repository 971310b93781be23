/*
 * Checks how the Cloud list is fetched for the linked account: which recorded ids are asked for,
 * what the answer does to the rows, and when local records are forgotten. A refresh starts a
 * worker that leaves its outcome in a slot, and the state takes it over when it is pumped, so the
 * tests refresh, pump until fetched and only then look. Fake Google answers the requests, keeps a
 * log of them and can hold one back, which lets a test act while a fetch is pending. Failures are
 * expected to leave rows and records as they were.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cloud/linked_state.h"
#include "cloud_support.h"
#include "support/no_thread_room.h"
#include "youtube/cloud_list.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::add_index_entry;
using test::FakeGoogle;
using test::LinkedState;
using test::pump_until_fetched;
using test::read_bytes;
using test::video_item;

// With this option fake Google answers for ids that no test gave it through set_videos().
const std::vector<std::string> kAnyVideo = {"--any-video"};

std::vector<std::string> row_ids(const YouTubeState& state) {
    std::vector<std::string> ids;
    for (const CloudVideo& video : state.cloud_videos) ids.push_back(video.id);
    return ids;
}

// Gives the queries as they were logged, in order and still encoded, so a comma between ids shows
// as "%2C".
std::vector<std::string> queries_of_list(const FakeGoogle& google) {
    std::vector<std::string> queries;
    for (const json& entry : google.log_of("GET", "/youtube/v3/videos")) {
        queries.push_back(entry["query"].get<std::string>());
    }
    return queries;
}

// The first refresh finds only an entry of another channel and must send nothing, not even a token
// request. The second has 51 ids, one more than fits a batch: v00 to v49 go in the first query and
// v50 goes alone in the next.
TEST(CloudFetch, AsksInBatchesOfFiftyAndNothingForAnEmptyIndex) {
    LinkedState home(kAnyVideo);
    const FakeGoogle& google = home.google;
    add_index_entry("other", "UC9");  // another channel's
    home.state.refresh_cloud_list();
    ASSERT_TRUE(pump_until_fetched(home.state));
    EXPECT_TRUE(home.state.cloud_videos.empty());
    EXPECT_EQ(home.state.cloud_error, "");
    EXPECT_TRUE(google.log().empty());

    std::vector<std::string> ids;
    for (int i = 0; i < 51; ++i) {
        ids.push_back(fmt::format("v{:02}", i));
        // Even numbers get the account's channel and odd ones none. Both kinds are asked for,
        // unlike the entry of "UC9".
        add_index_entry(ids.back(), i % 2 == 0 ? "UC1" : "");
    }
    home.state.refresh_cloud_list();
    ASSERT_TRUE(pump_until_fetched(home.state));
    EXPECT_EQ(home.state.cloud_error, "");
    EXPECT_EQ(home.state.cloud_videos.size(), 51u);
    const std::vector<std::string> first(ids.begin(), ids.begin() + 50);
    EXPECT_EQ(queries_of_list(google),
              (std::vector<std::string>{"part=snippet,status,contentDetails&id=" +
                                            fmt::format("{}", fmt::join(first, "%2C")),
                                        "part=snippet,status,contentDetails&id=v50"}));
    // One token serves both batches, and the log is also free of requests from the first refresh.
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
    // Status 200 alone does not make an answer sound: without an array of items the old row stays
    // and an error is shown. With a numeric id among the items the rows are still replaced, but
    // nothing is forgotten, since it is unclear which video that element was. Its row has an empty
    // id and no date, so it comes after "kept".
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
        LinkedState home(row.options);
        home.google.set_videos(json::array({kept}));
        home.google.set_knobs(row.knobs);
        home.uploaded_file("gone.mp4", "gone", "UC1");
        home.uploaded_file("free.mp4", "free", "");  // maybe another channel's: kept here
        home.uploaded_file("kept.mp4", "kept", "UC1");
        // A row from before the fetch tells a replaced list from one left alone: "old" survives
        // exactly where the fetch failed.
        home.state.cloud_videos.emplace_back().id = "old";

        home.state.refresh_cloud_list();
        ASSERT_TRUE(pump_until_fetched(home.state)) << row.what;
        EXPECT_EQ(home.state.cloud_error, row.error) << row.what;
        EXPECT_EQ(row_ids(home.state), row.rows) << row.what;
        EXPECT_EQ(test::listed_ids(home.state), row.left) << row.what;
        EXPECT_EQ(test::indexed_ids(), row.left) << row.what;
        // The expected records are either two ids or three, and "gone" is the one that makes the
        // difference.
        const bool gone_kept = row.left.size() == 3;
        // The two files are read as well as the records in memory, so a change that was made in
        // one place but not saved is noticed.
        EXPECT_EQ(read_bytes(home.state.videos_path).find("\"gone\"") != std::string::npos,
                  gone_kept)
            << row.what;
        EXPECT_EQ(
            read_bytes(home.data() / "youtube_cloud.json").find("\"gone\"") != std::string::npos,
            gone_kept)
            << row.what;
    }
}

// The answer has 60 items for 50 ids and names a next page. Only 50 rows may come of it, and the
// page token must not lead to a second GET.
TEST(CloudFetch, ReadsNoMoreItemsThanAskedAndNoFurtherPage) {
    LinkedState home;
    const FakeGoogle& google = home.google;
    json items = json::array();
    for (int i = 0; i < 60; ++i)
        items.push_back(video_item(fmt::format("x{:02}", i), "2024-01-01"));
    google.set_knobs({{"GET /youtube/v3/videos",
                       {{"status", 200}, {"body", {{"items", items}, {"nextPageToken", "p2"}}}}}});
    for (int i = 0; i < 50; ++i) add_index_entry(fmt::format("x{:02}", i), "");
    home.state.refresh_cloud_list();
    ASSERT_TRUE(pump_until_fetched(home.state));
    EXPECT_EQ(home.state.cloud_error, "");
    EXPECT_EQ(home.state.cloud_videos.size(), 50u);
    EXPECT_EQ(google.log_of("GET", "/youtube/v3/videos").size(), 1u);
}

TEST(CloudFetch, ARefreshWhileOneIsPendingStartsNothing) {
    LinkedState home(kAnyVideo);
    const FakeGoogle& google = home.google;
    google.set_knobs({{"GET /youtube/v3/videos", {{"hold", "list"}}}});
    add_index_entry("a", "UC1");
    home.state.refresh_cloud_list();
    // The second refresh has to come while the first is surely running, so the test waits until
    // its list request has arrived and is held.
    ASSERT_TRUE(google.wait_until_held("list", 30s));
    EXPECT_TRUE(home.state.pump()) << "a pending fetch keeps the window busy";
    home.state.refresh_cloud_list();
    google.release("list");
    ASSERT_TRUE(pump_until_fetched(home.state));
    EXPECT_EQ(row_ids(home.state), std::vector<std::string>{"a"});
    // One token request and one GET for two refreshes show that the second neither ran alongside
    // the first nor was kept for later.
    EXPECT_EQ(google.log_of("POST", "/token").size(), 1u);
    EXPECT_EQ(google.log_of("GET", "/youtube/v3/videos").size(), 1u);
    // With the outcome taken, pump() reports nothing pending any more.
    EXPECT_FALSE(home.state.pump());
}

// A fetch of the account that was disconnected shows nothing under the next one.
TEST(CloudFetch, AnotherAccountsOutcomeIsDropped) {
    // Runs once with the next account idle and once with it refreshing by itself, since a new
    // fetch takes the place of the old one in list_fetch and must not be mixed up with it.
    for (const bool next_refreshes : {false, true}) {
        LinkedState home(kAnyVideo);
        const FakeGoogle& google = home.google;
        google.set_knobs({{"GET /youtube/v3/videos", {{"hold", "list"}, {"times", 1}}}});
        home.uploaded_file("a1.mp4", "a1", "UC1");
        home.state.refresh_cloud_list();
        ASSERT_TRUE(google.wait_until_held("list", 30s));
        // Copied before disconnect(), so that the test can still watch the old worker's slot when
        // the state no longer refers to that fetch.
        const auto first_slot = home.state.list_fetch->result;

        home.state.disconnect();
        EXPECT_TRUE(home.state.cloud_videos.empty());
        Account next = test::linked_account();
        next.channel = "Другой";
        next.channel_id = "UC2";
        home.state.account = next;
        if (next_refreshes) {
            home.state.refresh_cloud_list();
            ASSERT_TRUE(home.state.list_fetch);
            EXPECT_NE(home.state.list_fetch->result, first_slot) << "a new fetch at once";
            ASSERT_TRUE(pump_until_fetched(home.state));
        }
        google.release("list");
        const auto until = std::chrono::steady_clock::now() + 60s;
        // Waits until the old worker has really left its outcome. Without this the empty list
        // below could just mean that the outcome had not arrived yet.
        while (!first_slot->lock()->has_value() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(first_slot->lock()->has_value());
        ASSERT_TRUE(pump_until_fetched(home.state));
        // "a1" belongs to the first account's channel "UC1", so it must not appear under "UC2",
        // whether or not that account refreshed.
        EXPECT_TRUE(home.state.cloud_videos.empty()) << next_refreshes;
        EXPECT_EQ(home.state.cloud_error, "") << next_refreshes;
        // Waited for here because home and its fake Google end with this round of the loop.
        test::wait_for_revocations();
    }
}

// An exception that leaves a thread's function ends the whole program, so the worker has to catch
// it and hand over its text. The probe throws inside the worker, and the text of std::bad_alloc is
// expected behind the usual prefix.
TEST(CloudFetch, AWorkerEndedByAnExceptionLeavesItsText) {
    LinkedState home(kAnyVideo);
    add_index_entry("a", "UC1");
    home.state.cloud_fetch_settings.worker_probe = [] { throw std::bad_alloc(); };
    home.state.refresh_cloud_list();
    ASSERT_TRUE(pump_until_fetched(home.state));
    EXPECT_EQ(home.state.cloud_error, "Не удалось получить список роликов: std::bad_alloc");
    // The slot must be free again, or the refresh below would be dropped as a second one.
    EXPECT_FALSE(home.state.list_fetch);

    home.state.cloud_fetch_settings.worker_probe = nullptr;
    home.state.refresh_cloud_list();
    EXPECT_EQ(home.state.cloud_error, "");
    ASSERT_TRUE(pump_until_fetched(home.state));
    EXPECT_EQ(row_ids(home.state), std::vector<std::string>{"a"});
}

// Runs as a test and as its own copy, like the one for renaming and deleting. In the copy the
// thread cannot start, so the error must be there directly after the call, without pumping.
TEST(CloudFetch, NoThreadLeavesTheTextAndNoSlot) {
    if (test::in_copy_without_thread_room()) {
        YouTubeState state;
        state.account = test::linked_account();
        state.refresh_cloud_list();
        // The length is compared too, because the prefix by itself would not say why the fetch
        // failed.
        const bool told = state.cloud_error.starts_with(kCloudListFailure) &&
                          state.cloud_error.size() > kCloudListFailure.size();
        _exit(told && !state.list_fetch && !state.pump() ? 0 : 1);
    }
    EXPECT_EQ(test::run_in_copy_without_thread_room("CloudFetch.NoThreadLeavesTheTextAndNoSlot"),
              0);
}

TEST(CloudFetch, NothingWithoutAnAccount) {
    LinkedState home(kAnyVideo);
    const FakeGoogle& google = home.google;
    // An entry without a channel is one a linked account would ask for, so the missing account is
    // what keeps the log empty.
    add_index_entry("a", "");
    home.state.account.reset();
    home.state.refresh_cloud_list();
    EXPECT_FALSE(home.state.list_fetch);
    // Gives a worker that was started by mistake time to reach fake Google before the log is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(google.log().empty());
}

}  // namespace
}  // namespace kestrava
