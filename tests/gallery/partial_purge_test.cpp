/*
 * Checks the clean-up that deletes unfinished files left in the media folder from before a given
 * start time. Each test builds a folder tree, sets last write times around one fixed moment, runs
 * the purge once and then looks at what remains. The tests pin down which names, folder depths and
 * times count, and that links are not followed.
 */
#include "gallery/partial_purge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// File times are set relative to this fixed moment, so the real clock does not affect which files
// count as old.
constexpr timespec kStart = {1'700'000'000, 0};

// UTIME_OMIT leaves the access time alone. AT_SYMLINK_NOFOLLOW stamps a link itself, which the
// link test needs because link and target have times of their own.
void set_last_write(const fs::path& path, timespec when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(PartialPurge, DeletesOnlyOldPartialFilesOfTheFirstTwoLevels) {
    ScratchDir dir;
    const fs::path root = dir / "media";
    const timespec before = {kStart.tv_sec - 1, 0};
    const timespec at = kStart;
    const timespec after = {kStart.tv_sec + 1, 0};
    // A file must be strictly older than the start: one second before is deleted, the same moment
    // is kept. The extension is matched with its case.
    const struct {
        const char* path;
        timespec written;
        bool deleted;
    } files[] = {
        {"Replays/replay_a.mp4.part", before, true},
        {"Replays/2025-03/replay_b.mp4.part", before, true},
        {"Clips/clip_c.mp4.fc", before, true},
        {"Clips/other/clip_d.mp4.part", before, true},
        {"Recordings/record_e.mp4.part", before, true},
        {"Recordings/2025-03/f.fc", before, true},
        {"Replays/2025-03/deep/g.part", before, false},  // two folders below the kind folder
        {"Replays/h.part", after, false},                // written since the start
        {"Replays/i.part", at, false},                   // written at the start
        {"Replays/j.PART", before, false},
        {"Clips/k.Fc", before, false},
        {"Replays/.part", before, false},
        {"Replays/x.partial", before, false},
        {"Replays/l.mp4", before, false},
        {"m.part", before, false},          // in the media folder itself
        {"Other/n.part", before, false},    // not a kind folder
        {"replays/o.part", before, false},  // kind folders are named exactly
    };
    for (const auto& f : files) {
        test::write_bytes(root / f.path, "x");
        // Stamping has to follow the write, which would otherwise set the time to now.
        set_last_write(root / f.path, f.written);
    }

    purge_partial_files(root, file_time_from_timespec(kStart));

    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(root / f.path), !f.deleted) << f.path;
    }
    EXPECT_TRUE(fs::is_directory(root / "Replays" / "2025-03"));
}

TEST(PartialPurge, ALinkIsRemovedAndItsTargetKept) {
    ScratchDir dir;
    const fs::path root = dir / "media";
    // The target is old and ends in .part itself, so it would be deleted if the purge followed
    // either link.
    test::write_bytes(dir / "keep" / "target.part", "precious");
    test::write_bytes(root / "Replays" / "2025-03" / "x.mp4", "x");
    fs::create_symlink(dir / "keep" / "target.part", root / "Replays" / "a.part");
    // A month folder that is a link is not entered.
    fs::create_directory_symlink(dir / "keep", root / "Replays" / "2025-04");
    const timespec old = {kStart.tv_sec - 100, 0};
    set_last_write(dir / "keep" / "target.part", old);
    set_last_write(root / "Replays" / "a.part", old);

    purge_partial_files(root, file_time_from_timespec(kStart));

    // is_symlink looks at the link itself; exists would follow it and answer for the target.
    EXPECT_FALSE(fs::is_symlink(root / "Replays" / "a.part"));
    EXPECT_EQ(test::read_bytes(dir / "keep" / "target.part"), "precious");
    EXPECT_TRUE(fs::is_symlink(root / "Replays" / "2025-04"));
}

TEST(PartialPurge, MissingMediaFolderIsNoError) {
    ScratchDir dir;
    purge_partial_files(dir / "missing", file_time_from_timespec(kStart));
    // The purge must not create the media folder it was asked to look through.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace kestrava
