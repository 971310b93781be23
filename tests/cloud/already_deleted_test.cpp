// A video the site no longer has counts as deleted, on both roads that delete one:
// a row of the Cloud list and a library file's upload. Only that video is forgotten;
// the files themselves are never touched.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cloud/linked_state.h"
#include "youtube/cloud_index.h"
#include "youtube/tag_probe.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Each road starts from a fresh LinkedState with two uploaded videos, where the delete request for
// "a" is answered with 404 videoNotFound. Everything recorded is read before the removal and
// compared afterwards with the same data minus "a", so damage to the records of "b" shows up too.
TEST(AlreadyDeleted, OnlyThatVideoIsForgottenOnEitherRoad) {
    struct Road {
        const char* what;
        std::function<void(YouTubeState&, const fs::path& file_a)> remove;
    };
    const std::vector<Road> roads = {
        {"Cloud list row", [](YouTubeState& s, const fs::path&) { s.delete_cloud_video("a"); }},
        {"library file", [](YouTubeState& s, const fs::path& a) { s.delete_file_upload(a); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        test::LinkedState linked(
            {"--rule", test::error_rule("delete", 404, "Video not found", "videoNotFound")});
        const fs::path a = linked.uploaded_file("A.mp4", "a");
        const fs::path b = linked.uploaded_file("B.mp4", "b");
        linked.state.cloud_videos = {test::cloud_row("a", "А"), test::cloud_row("b", "Б")};
        const fs::path list = linked.data() / "youtube_videos.json";
        const fs::path index = linked.data() / "youtube_cloud.json";
        const auto list_before = nlohmann::json::parse(test::read_bytes(list));
        const auto index_before = nlohmann::json::parse(test::read_bytes(index));
        // The expected files are made by erasing these keys. If a key were missing here, the erase
        // would change nothing and the comparisons below would hold even when nothing was
        // forgotten.
        ASSERT_TRUE(list_before.contains(a.native()));
        ASSERT_TRUE(index_before.contains("a"));
        const std::string bytes_a = test::read_bytes(a);
        const std::string bytes_b = test::read_bytes(b);
        const std::string meta_a = test::meta_attribute(a);
        const std::string meta_b = test::meta_attribute(b);
        // A non-empty value keeps the last comparison for file A from being one of two empty
        // strings.
        ASSERT_FALSE(meta_a.empty());

        road.remove(linked.state, a);
        ASSERT_TRUE(linked.settle());

        // The site is still asked, and once only: the 404 is an answer to a real request, not a
        // reason to repeat it.
        EXPECT_EQ(linked.requests("DELETE"), 1u);
        ASSERT_EQ(linked.state.cloud_videos.size(), 1u);
        EXPECT_EQ(linked.state.cloud_videos[0].id, "b");
        // Both error texts are checked on each road, so a 404 shown as a failure in either place
        // fails the test.
        EXPECT_EQ(linked.state.cloud_error, "");
        EXPECT_EQ(linked.state.error_text, "");
        EXPECT_EQ(test::getfattr_tag(a), std::nullopt);
        EXPECT_TRUE(test::getfattr_tag(b));
        auto list_after = list_before;
        list_after.erase(a.native());
        EXPECT_EQ(nlohmann::json::parse(test::read_bytes(list)), list_after);
        auto index_after = index_before;
        index_after.erase("a");
        EXPECT_EQ(nlohmann::json::parse(test::read_bytes(index)), index_after);
        EXPECT_EQ(test::read_bytes(a), bytes_a);
        EXPECT_EQ(test::read_bytes(b), bytes_b);
        EXPECT_EQ(test::meta_attribute(a), meta_a);
        EXPECT_EQ(test::meta_attribute(b), meta_b);
    }
}

}  // namespace
}  // namespace kestrava
