/*
 * Checks how one element of the site's video list becomes a row, and which thumbnail address is
 * picked from it. A complete item is the starting point; each case spoils one value of it and
 * names every field of the expected row, so it is visible that the damage stays in that field.
 * Values of the wrong type must lead to empty texts, not to an exception.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "youtube/cloud_list.h"
#include "youtube/cloud_video_fields.h"

namespace kestrava {
namespace {

using nlohmann::json;

json full_item() {
    return json::parse(R"({
        "id": "vid-1",
        "snippet": {"title": "Катка", "publishedAt": "2024-03-15T10:20:30Z",
                    "description": "d", "categoryId": "20",
                    "thumbnails": {"default": {"url": "https://i/d.jpg"},
                                   "medium": {"url": "https://i/m.jpg"}}},
        "status": {"privacyStatus": "public"},
        "contentDetails": {"duration": "PT1H2M3S"}
    })");
}

// Each element of "items" gives one row; a row whose id is not usable gets no
// actions in the tab.
TEST(CloudItems, ItemToRow) {
    struct Row {
        const char* what;
        json item;
        std::string id, title, date, privacy, duration, published_at;
        bool snippet_kept;
        bool usable;
    };
    // Starts from a new full item on each call, so the cases do not affect one another. The JSON
    // pointer, such as "/snippet/title", names the one value to replace.
    const auto with = [](const char* pointer, json value) {
        json item = full_item();
        item[json::json_pointer(pointer)] = std::move(value);
        return item;
    };
    // A snippet that is not an object takes title, date and stamp with it, while privacy and
    // duration stay. A month without a day gives no date text, yet the raw stamp is kept. A
    // duration that is not a string shows "0:00" rather than nothing.
    const Row rows[] = {
        {"full", full_item(), "vid-1", "Катка", "15.03.2024", "Открытый", "1:02:03",
         "2024-03-15T10:20:30Z", true, true},
        {"numeric id", with("/id", 7), "", "Катка", "15.03.2024", "Открытый", "1:02:03",
         "2024-03-15T10:20:30Z", true, false},
        {"snippet a string", with("/snippet", "s"), "vid-1", "", "", "Открытый", "1:02:03", "",
         false, true},
        {"numeric title", with("/snippet/title", 5), "vid-1", "", "15.03.2024", "Открытый",
         "1:02:03", "2024-03-15T10:20:30Z", true, true},
        {"month only", with("/snippet/publishedAt", "2024-03"), "vid-1", "Катка", "", "Открытый",
         "1:02:03", "2024-03", true, true},
        {"privacy in capitals", with("/status/privacyStatus", "PUBLIC"), "vid-1", "Катка",
         "15.03.2024", "", "1:02:03", "2024-03-15T10:20:30Z", true, true},
        {"numeric duration", with("/contentDetails/duration", 45), "vid-1", "Катка", "15.03.2024",
         "Открытый", "0:00", "2024-03-15T10:20:30Z", true, true},
        {"a string element", json("vid-1"), "", "", "", "", "0:00", "", false, false},
    };
    for (const Row& row : rows) {
        const CloudVideo video = cloud_video_from_item(row.item);
        EXPECT_EQ(video.id, row.id) << row.what;
        EXPECT_EQ(video.title, row.title) << row.what;
        EXPECT_EQ(video.date_text, row.date) << row.what;
        EXPECT_EQ(video.privacy_label, row.privacy) << row.what;
        EXPECT_EQ(video.duration_text, row.duration) << row.what;
        EXPECT_EQ(video.published_at, row.published_at) << row.what;
        // The snippet is looked up only when it should be kept. For the plain string element the
        // lookup itself would throw, as a string has no keys. Otherwise null is expected.
        EXPECT_EQ(video.snippet, row.snippet_kept ? row.item["snippet"] : json()) << row.what;
        // Reading an item only fills in texts; no picture is attached to the row at this point.
        EXPECT_FALSE(video.thumbnail) << row.what;
        EXPECT_EQ(usable_video_id(video.id), row.usable) << row.what;
    }
}

// The steps build on one item. The medium picture is preferred, the default one is used when the
// medium address is not a string, and with both unusable there is no address.
TEST(CloudItems, ThumbnailAddress) {
    json item = full_item();
    EXPECT_EQ(cloud_thumbnail_url(item), "https://i/m.jpg");
    item["snippet"]["thumbnails"]["medium"]["url"] = 3;
    EXPECT_EQ(cloud_thumbnail_url(item), "https://i/d.jpg");
    item["snippet"]["thumbnails"].erase("default");
    EXPECT_EQ(cloud_thumbnail_url(item), std::nullopt);
    // Neither an element that is no object nor thumbnails given as an array may throw.
    EXPECT_EQ(cloud_thumbnail_url(json("x")), std::nullopt);
    EXPECT_EQ(cloud_thumbnail_url(json::parse(R"({"snippet": {"thumbnails": []}})")), std::nullopt);
}

}  // namespace
}  // namespace kestrava
