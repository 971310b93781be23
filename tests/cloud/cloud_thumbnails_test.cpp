#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud_support.h"
#include "jpeg_fixtures.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::CloudHome;
using test::FakeGoogle;
using test::video_item;

const std::vector<std::string> kSignedIn = {"--refresh-token", "rt-0"};

// Picks the thumbnail downloads out of the log by their path, in the order of the log; API
// requests have other paths and are left out.
std::vector<json> thumbnail_requests(const FakeGoogle& google) {
    std::vector<json> seen;
    for (json& entry : google.log()) {
        if (entry["path"].get<std::string>().starts_with("/vi/")) seen.push_back(std::move(entry));
    }
    return seen;
}

// What the tests compare of a CloudVideo; no value in image means that the row has no thumbnail.
struct Row {
    std::string id;
    std::optional<std::pair<int, int>> image;  // its size
};

std::vector<Row> rows_of(const YouTubeState& state) {
    std::vector<Row> rows;
    for (const CloudVideo& video : state.cloud_videos) {
        Row row{video.id, std::nullopt};
        if (video.thumbnail) row.image = {{video.thumbnail->width, video.thumbnail->height}};
        rows.push_back(row);
    }
    return rows;
}

// The comparison of two vectors of Row needs this operator. It has to stay in Row's namespace,
// where argument-dependent lookup finds it.
bool operator==(const Row& a, const Row& b) { return a.id == b.id && a.image == b.image; }
// GoogleTest calls this when an expectation fails, so a row reads "b 192x108", or just "d" when it
// has no image.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.id;
    if (row.image) *out << " " << row.image->first << "x" << row.image->second;
}

// Rows with https thumbnails get images fitted to the area, newest first; a thumbnail
// address in clear text or of a local file gives none and nothing is asked for it.
TEST(CloudThumbnails, RowsGetFittedImagesFromHttpsAddressesOnly) {
    const FakeGoogle google(kSignedIn);
    for (const char* id : {"a", "b", "c"}) {
        google.put_file(std::string("/vi/") + id + "/mqdefault.jpg", test::solid_jpeg(320, 180));
    }
    // This file exists although its row must get no image: the clear-text address has to be the
    // reason, not a failed download.
    google.put_file("/vi/d/mqdefault.jpg", test::solid_jpeg(320, 180));
    google.put_file("/vi/f/default.jpg", test::solid_jpeg(120, 90));
    // Built without an address, so the snippet holds no "medium" entry and the "default" one added
    // next is the only choice.
    json only_default = video_item("f", "2024-03-09T10:00:00Z");
    only_default["snippet"]["thumbnails"]["default"] = {{"url", "{base}/vi/f/default.jpg"}};
    google.set_videos({
        video_item("a", "2024-03-10T10:00:00Z", "{base}/vi/a/mqdefault.jpg"),
        video_item("b", "2024-03-12T10:00:00Z", "{base}/vi/b/mqdefault.jpg"),
        video_item("c", "2024-03-11T10:00:00Z", "{base}/vi/c/mqdefault.jpg"),
        video_item("d", "2024-03-08T10:00:00Z", "{plain}/vi/d/mqdefault.jpg"),
        video_item("e", "2024-03-07T10:00:00Z", "file:///dev/zero"),
        only_default,
    });
    CloudHome home(google);
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) home.add_index_entry(id, "UC1");
    home.state.refresh_cloud_list();
    ASSERT_TRUE(home.pump_until_fetched());
    EXPECT_EQ(home.state.cloud_error, "");

    // The 320 × 180 pictures shrink by 0.6 to this size. The 120 × 90 one of "f" already fits and
    // must not be enlarged.
    const std::pair<int, int> fitted{192, 108};
    EXPECT_EQ(rows_of(home.state), (std::vector<Row>{{"b", fitted},
                                                     {"c", fitted},
                                                     {"a", fitted},
                                                     {"f", std::pair{120, 90}},
                                                     {"d", std::nullopt},
                                                     {"e", std::nullopt}}));
    const auto requests = thumbnail_requests(google);
    // One request each for a, b, c and f; a fifth would mean that the address of "d" or "e" had
    // been followed.
    ASSERT_EQ(requests.size(), 4u);
    for (const json& entry : requests) {
        EXPECT_EQ(entry["scheme"], "https");
        EXPECT_FALSE(entry["headers"].contains("authorization")) << entry.dump();
    }
}

// A thumbnail host that never answers costs three time limits, not one per row.
TEST(CloudThumbnails, ThreeThumbnailsWithoutAnAnswerEndTheDownloads) {
    const FakeGoogle google(kSignedIn);
    std::vector<json> items;
    json knobs = json::object();
    for (int i = 0; i < 5; ++i) {
        const std::string id = "s" + std::to_string(i);
        const std::string path = "/vi/" + id + "/mqdefault.jpg";
        items.push_back(
            video_item(id, "2024-03-1" + std::to_string(i) + "T10:00:00Z", "{base}" + path));
        knobs[path] = {{"stall", true}};
    }
    google.set_videos(items);
    google.set_knobs(knobs);
    CloudHome home(google);
    // The items and the index entries share their ids, s0 to s4.
    for (const json& item : items) home.add_index_entry(item["id"].get<std::string>(), "UC1");
    home.state.cloud_fetch_settings.thumbnail_limit = 1s;

    const auto started = std::chrono::steady_clock::now();
    home.state.refresh_cloud_list();
    ASSERT_TRUE(home.pump_until_fetched());
    // Three limits of 1 s and no more; the bound leaves room for a busy machine, the
    // request count is the proof.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // Thumbnails that time out are no error of the list: its text stays empty and the five rows
    // remain, without images.
    EXPECT_EQ(home.state.cloud_error, "");
    ASSERT_EQ(home.state.cloud_videos.size(), 5u);
    for (const CloudVideo& video : home.state.cloud_videos) EXPECT_FALSE(video.thumbnail);
    EXPECT_EQ(thumbnail_requests(google).size(), 3u);
}

}  // namespace
}  // namespace kestrava
