/*
 * Exercises writing, reading and removing streams on real files, and compares the results with the
 * raw extended attribute calls. A stream named s is the attribute user.s of the same file, so one
 * side can be set up by hand and observed through the other. The tests also hold the functions to
 * their side conditions: the content and last write time stay as they were, and a refused write
 * leaves the old value. The scratch folder must be on a filesystem that supports user attributes.
 */
#include "platform/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::write_bytes;

// The raw value of the attribute, or none.
std::optional<std::string> raw_attribute(const fs::path& path, const char* name) {
    // Size zero asks only for the length. The l form looks at a link itself, not at its target.
    const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got < 0) return std::nullopt;
    // The value may have shrunk between the two calls, so the second length counts. An empty
    // attribute gives an empty string, which is distinct from none.
    value.resize(static_cast<std::size_t>(got));
    return value;
}

TEST(Streams, StreamIsTheUserAttributeOfTheSameName) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");

    ASSERT_TRUE(write_stream(file, "lanternal.meta", "{\"star\":true}"));
    EXPECT_EQ(raw_attribute(file, "user.lanternal.meta"), "{\"star\":true}");

    // The tab shows that the value comes back as plain bytes, without being parsed.
    const std::string set_by_hand = "abc\tdef";
    ASSERT_EQ(::setxattr(file.c_str(), "user.lanternal.youtube", set_by_hand.data(),
                         set_by_hand.size(), 0),
              0);
    EXPECT_EQ(read_stream(file, "lanternal.youtube"), set_by_hand);
    EXPECT_EQ(test::read_bytes(file), "video");
}

TEST(Streams, ValuesOfAnySizeRoundTripAndReplaceEachOther) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "");

    // All values go to one stream in this order, so "short" after 3000 bytes shows that no old
    // tail remains, and the last one must read as present but empty. The explicit length 11 keeps
    // the bytes after the inner NUL.
    const std::string values[] = {
        std::string("nul\0inside\xff", 11),
        std::string(255, 'a'),
        std::string(256, 'b'),
        std::string(257, 'c'),
        std::string(3000, 'd'),  // past any small first buffer
        "short",
        "",
    };
    for (const std::string& value : values) {
        ASSERT_TRUE(write_stream(file, "s", value)) << value.size();
        EXPECT_EQ(read_stream(file, "s"), value) << value.size();
        EXPECT_EQ(read_stream_by_path(file, "s"), value) << value.size();
    }
}

TEST(Streams, MissingStreamReadsAsNone) {
    ScratchDir dir;
    write_bytes(dir / "a.mp4", "x");
    EXPECT_EQ(read_stream(dir / "a.mp4", "lanternal.meta"), std::nullopt);
}

TEST(Streams, WritingKeepsTheLastWriteTime) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");
    // Access time first, then modification time. The nanoseconds are not zero, so restoring whole
    // seconds alone would fail the test.
    const timespec times[2] = {{1'600'000'000, 123'456'700}, {1'600'000'000, 123'456'700}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    ASSERT_TRUE(write_stream(file, "lanternal.meta", "{}"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'700);
}

TEST(Streams, RemovingDeletesThatStreamAloneAndKeepsTheLastWriteTime) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");
    ASSERT_TRUE(write_stream(file, "lanternal.youtube", "abc\tUC1"));
    ASSERT_TRUE(write_stream(file, "lanternal.meta", "{}"));
    const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    // Set after both writes, so that only the removal below could disturb it.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_TRUE(remove_stream(file, "lanternal.youtube"));
    EXPECT_EQ(raw_attribute(file, "user.lanternal.youtube"), std::nullopt);
    EXPECT_EQ(read_stream(file, "lanternal.meta"), "{}");
    EXPECT_FALSE(remove_stream(file, "lanternal.youtube"));  // nothing left to delete
    EXPECT_EQ(test::read_bytes(file), "video");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
}

// Only regular files carry streams; everything else fails without side effects.
TEST(Streams, OnlyRegularFilesCarryStreams) {
    ScratchDir dir;
    write_bytes(dir / "target.mp4", "video");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "target.mp4", dir / "link.mp4");
    // Nothing ever opens the other end, so a plain blocking open of this FIFO would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The attribute exists on the folder and the link's target, so a read that
    // wrongly succeeds shows.
    ASSERT_EQ(::setxattr((dir / "folder").c_str(), "user.s", "x", 1, 0), 0);
    ASSERT_EQ(::setxattr((dir / "target.mp4").c_str(), "user.s", "x", 1, 0), 0);

    // /proc/version counts as a regular file, but procfs stores no user attributes, so it has to
    // fail as well. The 300-byte name is over the usual limit of 255.
    const fs::path refused[] = {
        dir / "folder",
        dir / "missing.mp4",
        dir / "link.mp4",
        dir / "fifo",
        "/proc/version",
        dir / "target.mp4/x",         // under a regular file
        dir / std::string(300, 'n'),  // a name too long
    };
    for (const fs::path& path : refused) {
        EXPECT_FALSE(write_stream(path, "s", "new")) << path;
        EXPECT_EQ(read_stream(path, "s"), std::nullopt) << path;
        EXPECT_FALSE(remove_stream(path, "s")) << path;
    }
    // A write that opened the path with creation allowed would have left a file here.
    EXPECT_FALSE(fs::exists(dir / "missing.mp4"));
    // Still "x", not "new": neither the write nor the removal went through link.mp4.
    EXPECT_EQ(raw_attribute(dir / "target.mp4", "user.s"), "x");
    EXPECT_EQ(raw_attribute(dir / "folder", "user.s"), "x");
}

// Reading by path never follows a link nor opens a FIFO.
TEST(Streams, ReadingByPathTakesTheEntryItself) {
    ScratchDir dir;
    write_bytes(dir / "target.mp4", "video");
    fs::create_symlink(dir / "target.mp4", dir / "link.mp4");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Gives the target a value, so that following link.mp4 would return "x" instead of none.
    ASSERT_TRUE(write_stream(dir / "target.mp4", "s", "x"));

    EXPECT_EQ(read_stream_by_path(dir / "target.mp4", "s"), "x");
    for (const char* name : {"link.mp4", "fifo", "missing.mp4"}) {
        EXPECT_EQ(read_stream_by_path(dir / name, "s"), std::nullopt) << name;
    }
    EXPECT_EQ(read_stream_by_path(dir / "target.mp4", ""), std::nullopt);
    EXPECT_EQ(read_stream_by_path(dir / "target.mp4", "other"), std::nullopt);
}

TEST(Streams, NamesThatMakeNoAttributeFail) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");
    // Passed on as a C string, the second name would end at its NUL and address user.a. The third
    // makes 5 + 251 = 256 bytes, one over the Linux limit for attribute names.
    const std::string names[] = {"", std::string("a\0b", 3), std::string(251, 'n')};
    for (const std::string& name : names) {
        EXPECT_FALSE(write_stream(file, name, "x")) << name.size();
        EXPECT_EQ(read_stream(file, name), std::nullopt) << name.size();
    }
    // Size zero returns the total length of the name list, so 0 means that no attribute was left
    // under a shortened name either.
    EXPECT_EQ(::listxattr(file.c_str(), nullptr, 0), 0);
    // The longest name that fits: "user." and 250 bytes.
    EXPECT_TRUE(write_stream(file, std::string(250, 'n'), "x"));
    EXPECT_EQ(read_stream(file, std::string(250, 'n')), "x");
}

TEST(Streams, TooLargeValueFailsAndKeepsTheOldOne) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");
    ASSERT_TRUE(write_stream(file, "s", "old"));

    // Over the 65,536 bytes that Linux allows for one attribute value, so the write fails on any
    // filesystem.
    EXPECT_FALSE(write_stream(file, "s", std::string(70'000, 't')));
    EXPECT_EQ(read_stream(file, "s"), "old");
}

}  // namespace
}  // namespace kestrava
