/*
 * Drives the library scan at three depths: items_from_entries on a listing, scan_folder for one
 * kind folder with sorting and thumbnail removal, and start_scan for the whole library on another
 * thread. Game, title and star come from a named stream of the video file, and a second stream
 * holds the upload tag. The tests write the files first, scan, then compare the items, the tags
 * and the names left in the thumbs folder.
 */
#include "gallery/library_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gallery/meta.h"
#include "platform/streams.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::write_bytes;

// Days since 1970-01-01: 55 years of 365 days plus 14 leap days make 20089 for 2025-01-01, and 70
// more days give 20159.
constexpr std::int64_t k2025_03_12 = 20159;

// The items by file name (raw bytes).
std::map<std::string, LibraryItem> by_name(const std::vector<LibraryItem>& items) {
    std::map<std::string, LibraryItem> out;
    // A later item with the same file name replaces an earlier one, whatever their folders, so the
    // names in a tested tree must be unique.
    for (const LibraryItem& item : items) out[item.path.filename().native()] = item;
    return out;
}

std::vector<std::string> names_in_order(const std::vector<LibraryItem>& items) {
    std::vector<std::string> out;
    for (const LibraryItem& item : items) out.push_back(item.path.filename().native());
    return out;
}

void write_video(const fs::path& path, std::string_view meta_json = {}) {
    write_bytes(path, "video");
    if (!meta_json.empty()) {
        // ASSERT_TRUE returns from this helper alone: a failed write marks the test as failed, but
        // the caller goes on.
        ASSERT_TRUE(write_stream(path, kMetaStream, meta_json));
    }
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    // directory_iterator throws when the folder is missing, so a thumbs folder that has been
    // emptied must still exist.
    for (const auto& entry : fs::directory_iterator(folder)) {
        out.insert(entry.path().filename().native());
    }
    return out;
}

// Which names of a kind folder make items, and what the item says.
TEST(LibraryScan, NamesTable) {
    ScratchDir dir;
    const fs::path replays = dir / "Replays";
    const fs::path thumbs = dir / "thumbs";
    struct Row {
        std::string relative;  // under Replays
        bool item;
        std::string date;
        std::int64_t day;
        std::string hour_minute;
    };
    // An item needs a real calendar date and a time with its dash. The seconds may be missing and
    // a suffix such as _2 may follow, but "1400", an upper-case .MP4 and a .part ending are
    // refused. The file under deeper lies on the third level and never reaches the name check.
    const std::vector<Row> rows = {
        {"2025-03/clip_2025-03-12_14-05-33_2.mp4", true, "12.03.2025", k2025_03_12, "14:05"},
        {"replay_2025-03-12_14-05.mp4", true, "12.03.2025", k2025_03_12, "14:05"},
        {"replay_2025-03-12.mp4", false, "", 0, ""},
        {"replay_2025-13-01_10-00-00.mp4", false, "", 0, ""},
        {"replay_2025-02-29_10-00-00.mp4", false, "", 0, ""},
        {"replay_2025-03-12_1400.mp4", false, "", 0, ""},
        {"replay_2025-03-12_14-05-33.MP4", false, "", 0, ""},
        {"replay_2025-03-12_14-05-33.mp4.part", false, "", 0, ""},
        {"notes.txt", false, "", 0, ""},
        {"record_2025-03-10_08-30-00.mp4", true, "10.03.2025", 20157, "08:30"},
        {"2024-02/replay_2024-02-29_23-59-59.mp4", true, "29.02.2024", 19782, "23:59"},
        {"replay_2000-02-29_00-00-00.mp4", true, "29.02.2000", 11016, "00:00"},
        {"replay_1900-02-29_00-00-00.mp4", false, "", 0, ""},
        {"replay_1970-01-01_00-00-00.mp4", true, "01.01.1970", 0, "00:00"},
        {"replay_1969-12-31_23-59-59.mp4", true, "31.12.1969", -1, "23:59"},
        {"2025-03/deeper/replay_2025-03-15_10-00-00.mp4", false, "", 0, ""},
    };
    for (const Row& row : rows) write_video(replays / row.relative);
    // A FIFO named like a video is no video (a thumbnail run would hang on it).
    ASSERT_EQ(::mkfifo((replays / "replay_2025-03-13_10-00-00.mp4").c_str(), 0600), 0);
    // A first-level link is an item of its own, with its own size and no record;
    // a link in a month folder is not listed.
    const fs::path target = dir / "elsewhere" / "target.mp4";
    // This record and tag must not show through the links: a scan that followed them would give
    // the link's item a star and a game.
    write_video(target, R"({"game":"Чужая","star":true})");
    ASSERT_TRUE(write_stream(target, kUploadTagStream, "linked\tUC1"));
    fs::create_symlink(target, replays / "replay_2020-01-01_00-00-00.mp4");
    fs::create_symlink(target, replays / "2025-03" / "replay_2025-03-14_10-00-00.mp4");
    // An invalid byte in the suffix: lossy title text, intact path bytes.
    const std::string odd = "replay_2025-03-08_10-00-00_\xff.mp4";
    write_video(replays / odd, R"({"title":"ÄБВ Title","game":"Северный Ветер"})");
    ASSERT_TRUE(write_stream(replays / odd, kUploadTagStream, "vid\tМой канал"));

    // On the second day the first two rows change from "Сегодня" to their written date, so the
    // word must come from comparing with the today passed in. A new tags object per round keeps
    // the first round's entries out of the last check.
    for (const std::int64_t today : {k2025_03_12, k2025_03_12 + 1}) {
        UploadTags tags;
        const auto items = items_from_entries(list_files_two_levels(replays), today, thumbs, tags);
        const auto named = by_name(items);

        // Besides the rows marked as items only these two names may appear; the FIFO and the link
        // inside 2025-03 must be missing.
        std::set<std::string> expected = {"replay_2020-01-01_00-00-00.mp4", odd};
        for (const Row& row : rows) {
            if (row.item) expected.insert(fs::path(row.relative).filename().native());
        }
        std::set<std::string> got;
        for (const auto& [name, item] : named) got.insert(name);
        EXPECT_EQ(got, expected);

        for (const Row& row : rows) {
            if (!row.item) continue;
            const LibraryItem& item = named.at(fs::path(row.relative).filename().native());
            EXPECT_EQ(item.path, replays / row.relative);
            EXPECT_EQ(item.date, row.date) << row.relative;
            EXPECT_EQ(item.day, row.day) << row.relative;
            const std::string day_text = row.day == today ? "Сегодня" : row.date;
            EXPECT_EQ(item.when, day_text + ", " + row.hour_minute) << row.relative;
            EXPECT_EQ(item.size, 5U);
            EXPECT_EQ(item.search, " ") << row.relative;  // no record
            EXPECT_FALSE(item.star);
        }

        const LibraryItem& link = named.at("replay_2020-01-01_00-00-00.mp4");
        // A symbolic link's size is the length in bytes of the target path it stores.
        EXPECT_EQ(link.size, target.native().size());  // the link's own size
        EXPECT_EQ(link.game, "");
        EXPECT_FALSE(link.star);

        const LibraryItem& strange = named.at(odd);
        // The path must keep the raw byte 0xFF, or the file could not be opened again. Only text
        // made for display, as by file_stem_string below, turns it into U+FFFD.
        EXPECT_EQ(strange.path.native(), (replays / odd).native());
        EXPECT_EQ(strange.thumb.native(),
                  (thumbs / "replay_2025-03-08_10-00-00_\xff.thumb").native());
        EXPECT_EQ(strange.title, "ÄБВ Title");
        EXPECT_EQ(strange.game, "Северный Ветер");
        // Title, a space, then game, lower-cased beyond ASCII. Without a record both parts are
        // empty and the space remains, as in the rows above.
        EXPECT_EQ(strange.search, "äбв title северный ветер");
        EXPECT_EQ(file_stem_string(strange.path), "replay_2025-03-08_10-00-00_\uFFFD");
        struct stat st {};
        ASSERT_EQ(::stat((replays / odd).c_str(), &st), 0);
        EXPECT_EQ(strange.modified, file_time_from_timespec(st.st_mtim));

        // Only the regular file's tag counts; the link's target's does not.
        EXPECT_EQ(tags, (UploadTags{{replays / odd, UploadTag{"vid", "Мой канал"}}}));
    }
}

// The files lie in the kind folder and two month folders, so the order must come from the names,
// not from the listing. The order is descending: the two names of 14-05-33 are equal up to the
// suffix, and the "_2" makes its key the greater one.
TEST(LibraryScan, NewestFirstWithSuffixedBeforePlain) {
    ScratchDir dir;
    const fs::path clips = dir / "Clips";
    write_video(clips / "clip_2025-03-11_23-59-59.mp4");
    write_video(clips / "2025-03" / "clip_2025-03-12_14-05-33.mp4");
    write_video(clips / "clip_2025-03-12_14-05-33_2.mp4");
    // The prefix need not match the folder: a record_ name in Clips is still an item and takes its
    // place by its stamp.
    write_video(clips / "2024-12" / "record_2024-12-31_10-00-00.mp4");
    UploadTags tags;
    const auto items = scan_folder(clips, dir / "thumbs", k2025_03_12, tags);
    EXPECT_EQ(names_in_order(items),
              (std::vector<std::string>{
                  "clip_2025-03-12_14-05-33_2.mp4", "clip_2025-03-12_14-05-33.mp4",
                  "clip_2025-03-11_23-59-59.mp4", "record_2024-12-31_10-00-00.mp4"}));

    // Keys compare as bytes after the kind prefix; a name without a prefix goes
    // last; equal keys keep their order.
    std::vector<LibraryItem> loose(5);
    loose[0].path = "/m/zzz.mp4";
    // Items 1 and 2 share a file name in different folders. Their titles tell them apart
    // afterwards, so a sort that isn't stable can be noticed.
    loose[1].path = "/m/replay_2025-03-12_14-05-33.mp4";
    loose[1].title = "first";
    loose[2].path = "/n/replay_2025-03-12_14-05-33.mp4";
    loose[2].title = "second";
    loose[3].path = "/m/clip_2025-03-12_14-05-33_\xff.mp4";
    loose[4].path = "/m/record_2026-01-01_00-00-00.mp4";
    sort_newest_first(loose);
    EXPECT_EQ(names_in_order(loose), (std::vector<std::string>{
                                         "record_2026-01-01_00-00-00.mp4",
                                         "clip_2025-03-12_14-05-33_\xff.mp4",
                                         "replay_2025-03-12_14-05-33.mp4",
                                         "replay_2025-03-12_14-05-33.mp4",
                                         "zzz.mp4",
                                     }));
    EXPECT_EQ(loose[2].title, "first");
    EXPECT_EQ(loose[3].title, "second");
}

// Only regular "*.thumb" files of vanished videos are removed: the folder may be
// shared with other programs.
TEST(LibraryScan, OrphanThumbnails) {
    ScratchDir dir;
    const fs::path replays = dir / "Replays";
    const fs::path thumbs = dir / "thumbs";
    const std::string kept = "replay_2025-03-12_14-05-33";
    // Both stems read the same once the invalid byte is replaced for display, so matching
    // thumbnails to videos by text instead of bytes would mix them up.
    const std::string odd_a = "replay_2025-03-08_10-00-00_\xff";
    const std::string odd_b = "replay_2025-03-08_10-00-00_\xfe";
    for (const std::string& stem : {kept, odd_a, odd_b}) {
        write_video(replays / "2025-03" / (stem + ".mp4"));
        // Each thumbnail holds its own stem, so a swapped or rewritten file can be told by its
        // content.
        write_bytes(thumbs / (stem + ".thumb"), stem);
    }
    write_bytes(thumbs / "replay_2024-01-01_00-00-00.thumb", "deleted video");
    // This name also ends in .thumb and belongs to no video, so the orphan rule removes it as
    // well.
    write_bytes(thumbs / (".replay_2024-01-01_00-00-00.123-4.thumb"), "left-over temp");
    write_bytes(thumbs / "notes.txt", "foreign");
    write_bytes(thumbs / (kept + ".txt"), "foreign, an item's stem");
    fs::create_directories(thumbs / "sub");
    fs::create_directories(thumbs / "empty.thumb");  // a folder, though named like ours
    write_bytes(dir / "outside.thumb", "a link's target");
    // No video is named x, yet this stays because the entry is a link and not a regular file.
    fs::create_symlink(dir / "outside.thumb", thumbs / "x.thumb");

    UploadTags tags;
    const auto items = scan_folder(replays, thumbs, k2025_03_12, tags);
    ASSERT_EQ(items.size(), 3U);
    std::set<fs::path> thumb_paths;
    for (const LibraryItem& item : items) thumb_paths.insert(item.thumb);
    EXPECT_EQ(thumb_paths.size(), 3U);  // names differing in one invalid byte
    EXPECT_EQ(names_in(thumbs),
              (std::set<std::string>{kept + ".thumb", odd_a + ".thumb", odd_b + ".thumb",
                                     "notes.txt", kept + ".txt", "sub", "empty.thumb", "x.thumb"}));
    EXPECT_EQ(test::read_bytes(thumbs / (odd_a + ".thumb")), odd_a);
    EXPECT_EQ(test::read_bytes(dir / "outside.thumb"), "a link's target");

    // A kind folder that is gone empties its thumbnails of the same rule.
    fs::remove_all(replays);
    // With no items left, the three thumbnails kept so far become orphans too, while the foreign
    // files, the folders and the link stay.
    EXPECT_TRUE(scan_folder(replays, thumbs, k2025_03_12, tags).empty());
    EXPECT_EQ(names_in(thumbs),
              (std::set<std::string>{"notes.txt", kept + ".txt", "sub", "empty.thumb", "x.thumb"}));
}

// The three kinds on a scan thread, through the future the UI polls.
TEST(LibraryScan, ScanThreadSendsTheWholeLibrary) {
    ScratchDir dir;
    const fs::path root = dir / "media";
    write_video(root / "Replays" / "2025-03" / "replay_2025-03-12_14-05-33.mp4",
                R"({"game":"Cave Run"})");
    write_video(root / "Clips" / "clip_2025-03-12_14-05-33.mp4", R"({"star":true})");
    ASSERT_TRUE(
        write_stream(root / "Clips" / "clip_2025-03-12_14-05-33.mp4", kUploadTagStream, "c\tUC"));
    write_video(root / "Recordings" / "2025-03" / "record_2025-03-01_09-00-00.mp4");
    // Thumbnails of Recordings live in "records", not "recordings"; a scan that used another
    // folder name would leave this orphan for the last check to find.
    write_bytes(thumbs_root_of(root) / "records" / "record_2020-01-01_00-00-00.thumb", "old");

    std::future<ScanResult> receiver = start_scan(root);
    // The bounded wait ends the test if the scan is stuck; get() alone would wait without limit.
    ASSERT_EQ(receiver.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const ScanResult result = receiver.get();
    EXPECT_EQ(result.root, root);
    // items is indexed by kind: 0 for Replays, 1 for Clips, 2 for Recordings.
    EXPECT_EQ(names_in_order(result.items[0]),
              std::vector<std::string>{"replay_2025-03-12_14-05-33.mp4"});
    EXPECT_EQ(result.items[0][0].game, "Cave Run");
    EXPECT_EQ(result.items[0][0].thumb,
              root / ".cache" / "thumbs" / "replays" / "replay_2025-03-12_14-05-33.thumb");
    EXPECT_EQ(names_in_order(result.items[1]),
              std::vector<std::string>{"clip_2025-03-12_14-05-33.mp4"});
    EXPECT_TRUE(result.items[1][0].star);
    EXPECT_EQ(names_in_order(result.items[2]),
              std::vector<std::string>{"record_2025-03-01_09-00-00.mp4"});
    EXPECT_EQ(
        result.uploaded,
        (UploadTags{{root / "Clips" / "clip_2025-03-12_14-05-33.mp4", UploadTag{"c", "UC"}}}));
    EXPECT_TRUE(names_in(thumbs_root_of(root) / "records").empty());
}

// A media folder that is not absolute (only a hand-edited settings file gives
// one) would be taken against the working folder: nothing is listed or removed.
TEST(LibraryScan, RelativeRootGivesEmptyListsAndTouchesNothing) {
    ScratchDir dir;
    const fs::path root = dir / "media";
    write_video(root / "Replays" / "replay_2025-03-12_14-05-33.mp4");
    const fs::path orphan = thumbs_root_of(root) / "replays" / "replay_2020-01-01_00-00-00.thumb";
    write_bytes(orphan, "old");
    // The tree is built by its absolute path and then named relative to the working folder. The
    // checks below make sure that this path really leads there, so empty lists can't come from a
    // path that finds nothing.
    const fs::path relative = fs::relative(root, fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    ASSERT_TRUE(fs::exists(relative / "Replays"));

    std::future<ScanResult> receiver = start_scan(relative);
    ASSERT_EQ(receiver.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const ScanResult result = receiver.get();
    // The root comes back as it was given, not made absolute.
    EXPECT_EQ(result.root, relative);
    for (const auto& list : result.items) EXPECT_TRUE(list.empty());
    EXPECT_TRUE(result.uploaded.empty());
    // A scan of the absolute root would remove this file, so its survival shows that thumbnail
    // removal was skipped along with the listing.
    EXPECT_TRUE(fs::exists(orphan));
}

}  // namespace
}  // namespace kestrava
