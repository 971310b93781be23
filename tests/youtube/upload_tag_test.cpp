#include "youtube/upload_tag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/streams.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

TEST(UploadTag, StoredBytesGiveIdAndChannel) {
    struct Case {
        std::string bytes;
        std::optional<UploadTag> tag;
    };
    const Case cases[] = {
        {"dQw4w9WgXcQ\tUC123", UploadTag{"dQw4w9WgXcQ", "UC123"}},
        {"id\tМой канал\tс табом\n", UploadTag{"id", "Мой канал\tс табом\n"}},  // first TAB splits
        {"id only", UploadTag{"id only", ""}},
        {"id\t", UploadTag{"id", ""}},
        {" id \t ch ", UploadTag{" id ", " ch "}},  // nothing is trimmed
        {"\tchannel", std::nullopt},                // empty id
        {"", std::nullopt},
        {"id\t\xff", std::nullopt},  // not UTF-8
        {"\xc3\x28\tch", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_upload_tag(c.bytes), c.tag) << c.bytes;
    }
}

TEST(UploadTag, ReadFromTheFilesStreamOnly) {
    test::ScratchDir dir;
    const fs::path file = dir / "replay_2025-03-12_14-05-33.mp4";
    test::write_bytes(file, "video");
    EXPECT_EQ(read_upload_tag(file), std::nullopt);

    ASSERT_TRUE(write_stream(file, kUploadTagStream, "abc\tUCxyz"));
    EXPECT_EQ(read_upload_tag(file), (UploadTag{"abc", "UCxyz"}));

    fs::create_symlink(file, dir / "link.mp4");
    EXPECT_EQ(read_upload_tag(dir / "link.mp4"), std::nullopt);
    EXPECT_EQ(read_upload_tag(dir / "missing.mp4"), std::nullopt);
}

}  // namespace
}  // namespace kestrava
