/*
 * Builds small trees in a scratch folder and compares them with what list_files_two_levels
 * returns: names, types, sizes, times and grouping. A directory yields its entries in no fixed
 * order, so the tests look them up by relative path rather than by position. First-level links are
 * described as themselves, not as their targets.
 */
#include "gallery/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::write_bytes;

// The listed entries by path relative to `root`.
std::map<std::string, DirEntry> by_relative_path(const fs::path& root,
                                                 const std::vector<DirEntry>& entries) {
    std::map<std::string, DirEntry> out;
    // Two entries with one path would collapse into one here, so a check for duplicates needs the
    // vector's size too.
    for (const DirEntry& e : entries) out[e.path.lexically_relative(root).string()] = e;
    return out;
}

TEST(FolderListing, SubFoldersGiveTheirFilesAndLinksStayEntries) {
    ScratchDir dir;
    const fs::path root = dir / "Replays";
    write_bytes(root / "a.mp4", "aaaa");
    write_bytes(root / "2025-03" / "b.mp4", "b");
    write_bytes(root / "2025-03" / "c.mp4", "cc");
    write_bytes(root / "2025-03" / "deep" / "d.mp4", "d");  // third level: not visited
    write_bytes(dir / "outside" / "e.mp4", "e");
    fs::create_directory_symlink(dir / "outside", root / "dirlink");
    fs::create_symlink(root / "a.mp4", root / "filelink");
    fs::create_symlink(dir / "outside" / "e.mp4", root / "2025-03" / "sublink");
    fs::create_symlink(dir / "nowhere", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "2025-03" / "subfifo").c_str(), 0600), 0);

    const std::vector<DirEntry> entries = list_files_two_levels(root);
    const auto listed = by_relative_path(root, entries);

    // The folder 2025-03 itself, the folder deep and sublink are absent: folders are not entries,
    // and links count only at the first level. dirlink is not followed, so e.mp4 is absent too.
    const std::map<std::string, EntryType> expected = {
        {"a.mp4", EntryType::Regular},         {"2025-03/b.mp4", EntryType::Regular},
        {"2025-03/c.mp4", EntryType::Regular}, {"2025-03/subfifo", EntryType::Other},
        {"dirlink", EntryType::Symlink},       {"filelink", EntryType::Symlink},
        {"dangling", EntryType::Symlink},      {"fifo", EntryType::Other},
    };
    // With every expected path found below, an equal count leaves no room for extras or
    // duplicates.
    ASSERT_EQ(entries.size(), expected.size());
    for (const auto& [rel, type] : expected) {
        ASSERT_TRUE(listed.contains(rel)) << rel;
        EXPECT_EQ(listed.at(rel).type, type) << rel;
        EXPECT_EQ(listed.at(rel).name, fs::path(rel).filename().string()) << rel;
    }
    EXPECT_EQ(listed.at("a.mp4").size, 4U);
    EXPECT_EQ(listed.at("2025-03/c.mp4").size, 2U);

    // The sub-folder's files take its place: they are next to each other.
    std::vector<std::size_t> sub_positions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path.parent_path() == root / "2025-03") sub_positions.push_back(i);
    }
    // b.mp4, c.mp4 and subfifo in any order: three positions whose last and first differ by 2 are
    // adjacent.
    ASSERT_EQ(sub_positions.size(), 3U);
    EXPECT_EQ(sub_positions.back() - sub_positions.front(), 2U);
}

TEST(FolderListing, EntriesCarryTheLastWriteTimeOfTheEntryItself) {
    ScratchDir dir;
    write_bytes(dir / "F" / "a.mp4", "x");
    fs::create_symlink(dir / "F" / "a.mp4", dir / "F" / "link");
    // UTIME_OMIT leaves the access time alone. The two write times differ, so giving the link its
    // target's time would fail below.
    const timespec file_times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 500}};
    const timespec link_times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "F" / "a.mp4").c_str(), file_times, 0), 0);
    // Without AT_SYMLINK_NOFOLLOW this would overwrite the target's time instead of stamping the
    // link.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "F" / "link").c_str(), link_times, AT_SYMLINK_NOFOLLOW),
              0);

    const auto listed = by_relative_path(dir / "F", list_files_two_levels(dir / "F"));
    EXPECT_EQ(listed.at("a.mp4").last_write, file_time_from_timespec({1'600'000'000, 500}));
    EXPECT_EQ(listed.at("link").last_write, file_time_from_timespec({1'500'000'000, 0}));
}

TEST(FolderListing, WhatCannotBeListedGivesNothing) {
    // A missing folder, a regular file, a path below a file and an empty folder all give an empty
    // vector, so the result alone can't tell a failure from an empty folder.
    ScratchDir dir;
    write_bytes(dir / "file", "x");
    EXPECT_TRUE(list_files_two_levels(dir / "missing").empty());
    EXPECT_TRUE(list_files_two_levels(dir / "file").empty());
    EXPECT_TRUE(list_files_two_levels(dir / "file" / "under").empty());
    fs::create_directory(dir / "empty");
    EXPECT_TRUE(list_files_two_levels(dir / "empty").empty());
}

}  // namespace
}  // namespace kestrava
