/*
 * Checks the tag that ties a video file to its upload: an id and a channel joined by a TAB and
 * kept in a named stream beside the file's contents. Parsing is tested on raw bytes first, then
 * reading, writing and deleting on real files in a scratch folder. Across these operations a
 * symbolic link is refused rather than followed, and writing or deleting a tag leaves the video
 * bytes and the last write time as they were.
 */
#include "youtube/upload_tag.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/streams.h"
#include "support/scratch.h"
#include "youtube/tag_probe.h"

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
    // Two stored forms give the same empty channel, "id" with a trailing TAB and an id with no TAB
    // at all, but an empty id or invalid UTF-8 rejects the whole tag.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_upload_tag(c.bytes), c.tag) << c.bytes;
    }
}

TEST(UploadTag, ReadFromTheFilesStreamOnly) {
    test::ScratchDir dir;
    const fs::path file = dir / "replay_2025-03-12_14-05-33.mp4";
    test::write_bytes(file, "video");
    EXPECT_EQ(read_upload_tag(file), std::nullopt);

    // The stream is written directly here, so the reader is checked without relying on
    // write_upload_tag.
    ASSERT_TRUE(write_stream(file, kUploadTagStream, "abc\tUCxyz"));
    EXPECT_EQ(read_upload_tag(file), (UploadTag{"abc", "UCxyz"}));

    fs::create_symlink(file, dir / "link.mp4");
    EXPECT_EQ(read_upload_tag(dir / "link.mp4"), std::nullopt);
    EXPECT_EQ(read_upload_tag(dir / "missing.mp4"), std::nullopt);
}

TEST(UploadTag, WrittenAsIdTabChannelAndDeletedKeepingTheLastWriteTime) {
    test::ScratchDir dir;
    const fs::path file = dir / "clip_2024-03-15_10-20-30.mp4";
    test::write_bytes(file, "video");
    // An old time is set first, so that a tag operation which touched the file would show up as a
    // changed time.
    const test::LastWrite before = test::set_old_last_write(file);

    ASSERT_TRUE(write_upload_tag(file, "abc", "UC1"));
    EXPECT_EQ(test::getfattr_tag(file), "abc\tUC1");
    ASSERT_TRUE(write_upload_tag(file, "x", ""));  // replaces, never appends
    // The TAB is written even when the channel is empty.
    EXPECT_EQ(test::getfattr_tag(file), "x\t");
    EXPECT_EQ(read_upload_tag(file), (UploadTag{"x", ""}));
    EXPECT_EQ(test::last_write(file), before);

    delete_upload_tag(file);
    EXPECT_EQ(read_upload_tag(file), std::nullopt);
    EXPECT_EQ(test::getfattr_tag(file), std::nullopt);
    delete_upload_tag(file);  // nothing left: no error either way
    delete_upload_tag(dir / "gone.mp4");
    EXPECT_EQ(test::last_write(file), before);
    EXPECT_EQ(test::read_bytes(file), "video");
}

TEST(UploadTag, OnlyARegularFileTakesATag) {
    test::ScratchDir dir;
    const fs::path target = dir / "target.mp4";
    test::write_bytes(target, "video");
    fs::create_symlink(target, dir / "link.mp4");
    fs::create_directory(dir / "folder.mp4");

    for (const char* name : {"link.mp4", "folder.mp4", "missing.mp4"}) {
        EXPECT_FALSE(write_upload_tag(dir / name, "abc", "UC1")) << name;
    }
    EXPECT_EQ(read_upload_tag(target), std::nullopt);  // the link was not followed

    ASSERT_TRUE(write_upload_tag(target, "abc", "UC1"));
    // Deleting through a link must not reach the target either, so the target's tag survives.
    delete_upload_tag(dir / "link.mp4");
    EXPECT_EQ(read_upload_tag(target), (UploadTag{"abc", "UC1"}));
}

}  // namespace
}  // namespace kestrava
