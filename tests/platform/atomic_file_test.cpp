/*
 * Exercises write_file_atomic on real files: a write goes to a companion file next to the target,
 * which is then renamed over it. Each test that touches the disk sets up a fresh ScratchDir,
 * writes, and then checks the returned errno value together with the bytes left in the target and
 * the companion. Several tests plant or look for config.tmp beside config.json, so they depend on
 * the naming rule checked first.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

// Only the last extension is replaced, so a.b.c gives a.b.tmp. A name whose single dot comes
// first, like .x, has no extension and gets .tmp appended; the dot in the folder d.e does not
// count.
TEST(WriteFileAtomic, CompanionNames) {
    const struct {
        const char* target;
        const char* companion;
    } cases[] = {
        {"/d/config.json", "/d/config.tmp"},
        {"/d/youtube.dat", "/d/youtube.tmp"},
        {"/d/youtube_videos.json", "/d/youtube_videos.tmp"},
        {"/d/.x", "/d/.x.tmp"},
        {"/d/noext", "/d/noext.tmp"},
        {"/d/a.b.c", "/d/a.b.tmp"},
        {"/d.e/noext", "/d.e/noext.tmp"},
        {"rel", "rel.tmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atomic_companion_path(c.target), fs::path(c.companion)) << c.target;
}

TEST(WriteFileAtomic, WritesContentWithPrivateMode) {
    ScratchDir dir;
    const fs::path target = dir / "config.json";
    write_bytes(target, "old content that is longer");
    ::chmod(target.c_str(), 0644);
    // A companion left by an earlier failed write, readable by everybody.
    write_bytes(dir / "config.tmp", "leftover");
    ::chmod((dir / "config.tmp").c_str(), 0666);

    ASSERT_TRUE(write_file_atomic(target, "new"));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_FALSE(fs::exists(dir / "config.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
}

TEST(WriteFileAtomic, MissingFolderFailsAndCreatesNothing) {
    ScratchDir dir;
    const auto result = write_file_atomic(dir / "missing" / "config.json", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ENOENT);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WriteFileAtomic, TargetFolderFailsAtRenameAndKeepsCompanion) {
    ScratchDir dir;
    fs::create_directory(dir / "config.json");
    // A file cannot be renamed over a folder, and this shows only after the companion has been
    // written, so the new bytes stay in config.tmp.
    const auto result = write_file_atomic(dir / "config.json", "new bytes");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EISDIR);
    EXPECT_TRUE(fs::is_directory(dir / "config.json"));
    EXPECT_EQ(read_bytes(dir / "config.tmp"), "new bytes");
}

TEST(WriteFileAtomic, DiskFullLeavesTargetUnchanged) {
    ScratchDir dir;
    write_bytes(dir / "config.json", "previous");
    // Every write to /dev/full fails with ENOSPC, so a companion name linked to it acts as a full
    // disk.
    fs::create_symlink("/dev/full", dir / "config.tmp");
    const auto result = write_file_atomic(dir / "config.json", "next");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ENOSPC);
    EXPECT_EQ(read_bytes(dir / "config.json"), "previous");
    // The device behind the link kept its mode.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_NE(st.st_mode & 07777, 0600U);
}

TEST(WriteFileAtomic, ReaderNeverSeesAMix) {
    ScratchDir dir;
    const fs::path target = dir / "state.json";
    const std::string first(1 << 20, 'a');
    std::string second(1 << 20, 'b');
    second.front() = 'B';  // a torn file would also show up at the edges
    second.back() = 'B';
    ASSERT_TRUE(write_file_atomic(target, first));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = read_bytes(target);
            if (seen != first && seen != second) mixed.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    int failures = 0;
    // Even rounds write second and odd ones first, so round 199 leaves first as the final content.
    for (int i = 0; i < 200; ++i)
        if (!write_file_atomic(target, i % 2 == 0 ? second : first)) ++failures;
    done.store(true);
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mixed.load(), 0);
    // Without a single completed read, the zero count of mixed reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(read_bytes(target), first);
}

}  // namespace
}  // namespace kestrava
