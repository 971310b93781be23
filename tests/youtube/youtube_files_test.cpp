/*
 * Fixes the exact bytes of the two JSON files, the list of uploaded videos and the cloud index,
 * and the errors their readers report. Serialized text is compared literally and then read back,
 * so a change of indentation, member order or escaping fails here even if the data would survive
 * it. The tests work on strings in memory and touch no disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json_writer.h"
#include "youtube/cloud_index.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {
namespace {

TEST(YouTubeFiles, Golden) {
    const VideoMap videos{
        {"/v/Clips/2024-03/clip_2024-03-15_10-20-30.mp4", {"abc", "UC1", true}},
        {"/v/Replays/a\\b \"q\".mp4", {"x", "", false}},
    };
    // Members at their default are left out: the second video has no channel and is not tagged, so
    // its entry holds the id alone.
    const std::string list = serialize_uploaded_videos(videos);
    EXPECT_EQ(list,
              "{\n"
              "  \"/v/Clips/2024-03/clip_2024-03-15_10-20-30.mp4\": {\n"
              "    \"id\": \"abc\",\n"
              "    \"tagged\": true,\n"
              "    \"channel\": \"UC1\"\n"
              "  },\n"
              "  \"/v/Replays/a\\\\b \\\"q\\\".mp4\": {\n"
              "    \"id\": \"x\"\n"
              "  }\n"
              "}");
    EXPECT_EQ(deserialize_uploaded_videos(list), videos);

    const CloudMap index{{"abc", "UC1"}, {"x", ""}};
    const std::string cloud = serialize_cloud_index(index);
    // Unlike the video list, the index writes an empty channel out, because the id is the key and
    // needs some value.
    EXPECT_EQ(cloud, "{\n  \"abc\": \"UC1\",\n  \"x\": \"\"\n}");
    EXPECT_EQ(deserialize_cloud_index(cloud), index);

    EXPECT_EQ(serialize_uploaded_videos({}), "{}");
    EXPECT_EQ(serialize_cloud_index({}), "{}");
}

TEST(YouTubeFiles, ControlCharactersAndInvalidBytesInKeys) {
    const VideoMap videos{{std::string("a\tb\x01\xff", 5), {"i", "", false}}};
    // The lone 0xFF byte is replaced by U+FFFD, so such a key does not come back from the file as
    // it was.
    EXPECT_EQ(serialize_uploaded_videos(videos),
              "{\n  \"a\\tb\\u0001\xEF\xBF\xBD\": {\n    \"id\": \"i\"\n  }\n}");
}

TEST(YouTubeFiles, ReaderErrorsNameTheExpectationAndThePlace) {
    const struct {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"{\n  \"/a\": 5\n}", "ожидалось struct Video, строка 2, столбец"},
        {"{\n  \"/a\": []\n}", "ожидалось struct Video with 3 elements, строка 2"},
        {"{\"/a\": {\"tagged\": true}}", "нет поля «id», строка 1"},
        {"{\"/a\": {\"id\": \"x\", \"id\": \"y\"}}", "поле «id» дважды"},
        {"{\"/a\": {\"id\": 1}}", "ожидалась строка id"},
        {"[]", "ожидался объект"},
        {"{} x", "неверный JSON, строка 1"},
        {"{\"a\": \"\xff\"}", "неверный JSON"},
    };
    for (const auto& c : cases) {
        const auto read = deserialize_uploaded_videos(c.bytes);
        ASSERT_FALSE(read) << c.bytes;
        // Comparing the beginning alone leaves the rest of the message, such as the exact column,
        // free to change.
        EXPECT_TRUE(read.error().starts_with(c.error)) << c.bytes << " → " << read.error();
    }
    EXPECT_FALSE(deserialize_cloud_index("{\"a\": true}"));
    EXPECT_FALSE(deserialize_cloud_index(""));
}

}  // namespace
}  // namespace kestrava
