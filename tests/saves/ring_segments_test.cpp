// Listing a ring folder, the usable segments, locating moments and the bounded wait.
#include "engine/ring_segments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "saves_support.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using test::ScratchDir;
using test::set_mtime;
using test::write_bytes;

constexpr FileTime kBase = 133'500'000'000'000'000;  // some day in 2024
constexpr FileTime kSec = 10'000'000;

std::vector<std::string> names_of(const std::vector<RingSegment>& list) {
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s.path.filename().string());
    return names;
}

// The names end up in a list that FFmpeg parses, where a quote, a colon or a line break could
// change the meaning of an entry, so such files are left out of the listing instead of being
// escaped.
TEST(RingListing, OnlySafeSegmentNamesInTimeOrder) {
    ScratchDir dir;
    // The number is the mtime in seconds after kBase. Name order and time order disagree on
    // purpose: seg0003.mkv at 2 has to come before seg0001.ts at 3.
    const std::pair<std::string, int> files[] = {
        {"seg0001.ts", 3},   {"seg0002.TS", 1},   {".ts", 2},    {"notes.txt", 4},
        {"seg0003.mkv", 2},  {"a'b.ts", 5},       {"x:y.ts", 6}, {"line\nbreak.ts", 7},
        {"concat:z.mkv", 8}, {"ok-name_1.ts", 9},
    };
    for (const auto& [name, order] : files) {
        write_bytes(dir / name, "x");
        set_mtime(dir / name, kBase + order * kSec);
    }
    // A valid name is not enough; a directory is skipped too.
    std::filesystem::create_directory(dir / "folder.ts");
    auto list = list_ring_segments(dir.path());
    EXPECT_EQ(names_of(list),
              (std::vector<std::string>{"seg0003.mkv", "seg0001.ts", "ok-name_1.ts"}));
    EXPECT_EQ(list[0].path, dir / "seg0003.mkv");
    EXPECT_EQ(list[0].mtime, kBase + 2 * kSec);
}

TEST(RingListing, SegmentFileRule) {
    const std::pair<std::string_view, bool> cases[] = {
        {"seg0001.ts", true}, {"seg0001.mkv", true}, {"000010.ts", true},    {"seg.TS", false},
        {".ts", false},       {"..", false},         {"seg.ts.part", false}, {"a'b.ts", false},
        {"x:y.ts", false},    {"sp ace.ts", false},  {"ü.ts", false},        {"seg.mp4", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(is_segment_file(name), want) << name;
}

TEST(RingListing, EqualTimesBySizeThenPath) {
    ScratchDir dir;
    write_bytes(dir / "c.ts", std::string(10, 'x'));
    write_bytes(dir / "b.ts", std::string(20, 'x'));
    write_bytes(dir / "a.ts", std::string(20, 'x'));
    // Written one after another, the files would get differing times and the tie-breaks would not
    // be reached. With equal times the 10-byte c.ts goes first, then a.ts and b.ts of 20 bytes by
    // path.
    for (auto n : {"a.ts", "b.ts", "c.ts"}) set_mtime(dir / n, kBase);
    EXPECT_EQ(names_of(list_ring_segments(dir.path())),
              (std::vector<std::string>{"c.ts", "a.ts", "b.ts"}));
}

// The limit itself is dropped: 4096 bytes go, 4097 stay.
TEST(RingListing, SmallSegmentsDropped) {
    ScratchDir dir;
    write_bytes(dir / "seg0.ts", std::string(4096, 'x'));
    write_bytes(dir / "seg1.ts", std::string(4097, 'x'));
    set_mtime(dir / "seg0.ts", kBase);
    set_mtime(dir / "seg1.ts", kBase + kSec);
    auto kept = drop_small_segments(list_ring_segments(dir.path()));
    EXPECT_EQ(names_of(kept), (std::vector<std::string>{"seg1.ts"}));
}

// A missing folder is neither an error for the listing nor an early end for the wait. The wait
// returns nothing, so a caller learns whether data arrived only by listing again. The bounds leave
// room for timer slack and a busy machine.
TEST(RingListing, MissingFolderListsEmptyAndWaitGivesUpAfterFourSeconds) {
    ScratchDir dir;
    EXPECT_TRUE(list_ring_segments(dir / "gone").empty());
    auto begun = std::chrono::steady_clock::now();
    wait_for_ring_past(dir / "gone", kBase);
    auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, std::chrono::milliseconds(3900));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
}

TEST(RingListing, WaitEndsOnceAnyEntryIsPastTheMoment) {
    ScratchDir dir;
    write_bytes(dir / "list.txt", "x");
    // The file lies 0.6 s past the moment. Its name is no segment name, so the wait does not share
    // the listing's filter.
    set_mtime(dir / "list.txt", kBase + 6'000'000);
    auto begun = std::chrono::steady_clock::now();
    wait_for_ring_past(dir.path(), kBase);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
}

// The times are segment ends. Moment 12 lies in the segment from 10 to 15, hence index 1 and
// offset 2.0; a moment on a border, 15, opens the next segment at 0.0. At or after the last end
// there is no spot.
TEST(RingLocate, Table) {
    struct Case {
        std::vector<FileTime> times;  // seconds
        FileTime floor, moment;
        std::optional<SegmentSpot> want;
    };
    // The first segment has no predecessor: moment 7 gives 2.0, as if it began at 5, while a floor
    // of 8 lies after the moment and the offset stops at 0.0. After a gap of 100 s the offset is
    // 50.0, not the 90 counted from the previous end.
    const Case cases[] = {
        {{10, 15, 20}, 0, 12, SegmentSpot{1, 2.0}}, {{10, 15, 20}, 0, 15, SegmentSpot{2, 0.0}},
        {{10, 15, 20}, 0, 20, std::nullopt},        {{10, 15, 20}, 0, 25, std::nullopt},
        {{10, 15, 20}, 0, 7, SegmentSpot{0, 2.0}},  {{10, 15, 20}, 8, 7, SegmentSpot{0, 0.0}},
        {{0, 100}, 0, 90, SegmentSpot{1, 50.0}},    {{}, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<FileTime> t;
        for (auto s : c.times) t.push_back(kBase + s * kSec);
        auto got = locate_in_segments(t, kBase + c.floor * kSec, kBase + c.moment * kSec);
        EXPECT_EQ(got, c.want) << "moment " << c.moment << " floor " << c.floor;
    }
}

// The sign is kept for spans that run backwards, and the last value does not fit in 32 bits.
TEST(RingLocate, SecondsFromTicks) {
    EXPECT_DOUBLE_EQ(ticks_to_seconds(25'000'000), 2.5);
    EXPECT_DOUBLE_EQ(ticks_to_seconds(-25'000'000), -2.5);
    EXPECT_DOUBLE_EQ(ticks_to_seconds(6'000'000'000), 600.0);
}

}  // namespace
}  // namespace kestrava
