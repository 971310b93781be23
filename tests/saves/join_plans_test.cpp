// The value-to-value choices before a join: replay spans, runs and the copy pass of
// a recording.
#include "engine/join_plans.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

// File times count ticks of 100 ns, so kSec is one second.
constexpr FileTime kBase = 133'500'000'000'000'000;
constexpr FileTime kSec = 10'000'000;
// The offset alone goes through double. kBase is above 2^53, where neighbouring doubles lie 16
// ticks apart, so adding in double could shift the result.
FileTime at(double s) { return kBase + static_cast<FileTime>(s * 1e7); }

// The start is the later of the mark and the end less the buffer. With 120 s of buffer, a mark 30
// s back wins and one 300 s back loses. The 600 s case needs 6,000,000,000 ticks, more than 32
// bits hold, so the product must be made in 64 bits.
TEST(ReplaySavePlan, Spans) {
    struct Case {
        const char* what;
        std::uint32_t buffer_secs;
        FileTime end, mark;
        FileTime want_start;
    };
    const FileTime end = at(1000);
    const Case cases[] = {
        {"mark 300 s back: the whole buffer", 120, end, end - 300 * kSec, end - 120 * kSec},
        {"mark 30 s back: since the mark", 120, end, end - 30 * kSec, end - 30 * kSec},
        {"future mark: the epoch, the whole buffer", 120, end, usable_mark(end + 5 * kSec, end),
         end - 120 * kSec},
        {"600 s does not wrap", 600, end, 0, end - 6'000'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replay_start(c.end, c.buffer_secs, c.mark), c.want_start) << c.what;
    // One tick past the end already makes a mark unusable, while a mark equal to the end is kept.
    EXPECT_EQ(usable_mark(end + 1, end), kUnixEpochFileTime);
    EXPECT_EQ(usable_mark(end, end), end);
}

// Offsets count from the start of their own segment. For 6 s to 17 s, second 6 lies 1 s into
// segment 1 (5 to 10 s) and second 17 lies 2 s into segment 3 (15 to 20 s), giving 11 s. An end
// past the last segment leaves the outpoint empty, yet the planned duration still runs to that
// end.
TEST(ReplaySavePlan, Runs) {
    // Segments ending at 5, 10, 15, 20 s.
    const std::vector<FileTime> t = {at(5), at(10), at(15), at(20)};
    struct Case {
        const char* what;
        FileTime start, end;
        std::expected<PlannedRun, RunRefusal> want;
    };
    const Case cases[] = {
        {"inside", at(6), at(17), PlannedRun{1, 3, 1.0, 2.0, 11.0}},
        {"end not written yet", at(11), at(24), PlannedRun{2, 3, 1.0, std::nullopt, 13.0}},
        {"nothing new", at(20), at(24), std::unexpected(RunRefusal::NothingNew)},
        {"0.99 s", at(11), at(11.99), std::unexpected(RunRefusal::UnderSecond)},
        {"end before start", at(12), at(11), std::unexpected(RunRefusal::UnderSecond)},
        {"exactly 1 s", at(11), at(12), PlannedRun{2, 2, 1.0, 2.0, 1.0}},
    };
    for (const auto& c : cases) {
        auto got = plan_run(t, at(0), c.start, c.end);
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got && c.want) {
            EXPECT_EQ(got->first, c.want->first) << c.what;
            EXPECT_EQ(got->last, c.want->last) << c.what;
            EXPECT_NEAR(got->start_offset, c.want->start_offset, 1e-9) << c.what;
            EXPECT_EQ(got->outpoint.has_value(), c.want->outpoint.has_value()) << c.what;
            if (got->outpoint && c.want->outpoint) {
                EXPECT_NEAR(*got->outpoint, *c.want->outpoint, 1e-9) << c.what;
            }
            EXPECT_NEAR(got->duration, c.want->duration, 1e-9) << c.what;
        } else if (!got && !c.want) {
            EXPECT_EQ(got.error(), c.want.error()) << c.what;
        }
    }
    // The saved length stops at the last segment when nothing reached past the end.
    auto open_end = plan_run(t, at(0), at(11), at(24));
    // The plan says 13 s, but the segments stop at 20 s, so 20 - 11 = 9 s are saved.
    EXPECT_NEAR(saved_seconds(*open_end, t, at(11), at(24)), 9.0, 1e-9);
    auto cut = plan_run(t, at(0), at(6), at(17));
    EXPECT_NEAR(saved_seconds(*cut, t, at(6), at(17)), 11.0, 1e-9);
}

TEST(ReplaySavePlan, DurationTexts) {
    // Seconds are rounded before they are split, so 59.5 becomes 60 and shows as 1:00, not 0:60.
    // Hours appear from 3600 s on, and a negative length shows as zero.
    const std::pair<double, std::string_view> cases[] = {
        {5, "0:05"},         {65, "1:05"},      {59.5, "1:00"}, {59.6, "1:00"}, {30.2, "0:30"},
        {3599.5, "1:00:00"}, {3725, "1:02:05"}, {-3, "0:00"},   {0.4, "0:00"},
    };
    for (const auto& [s, want] : cases) EXPECT_EQ(duration_text(s), want) << s;
}

// Each case is one pass over the ring: which segments to copy, as indexes into segs, and how far
// the floor moves. Without stopping the newest segment is left for a later pass, and the end of 0
// in those cases has no effect.
TEST(RecordingCopyPass, Table) {
    using Copied = std::map<std::string, FileTime>;
    struct Case {
        const char* what;
        std::vector<SegmentVersion> segs;
        bool stopping;
        FileTime start, end, floor;
        std::optional<FileTime> last_piece;
        // Maps a name to the end time of the version copied. A segment is skipped when both match;
        // s0.ts recorded at -95 s but now ending at 5 s is new content under an old name.
        Copied copied;
        FileTime want_floor;
        std::vector<std::size_t> want;
    };
    const std::vector<SegmentVersion> ring = {
        {at(5), "s0.ts"}, {at(10), "s1.ts"}, {at(15), "s2.ts"}};
    // The floor rises to the end of segments that finished by the start: with start 10 s, s0 and
    // s1 lift it to 10 s. With start 20 s it stays at 10 s, because the last segment does not
    // count. For an end of 7 s, s1 (5 to 10 s) is still needed and s2 is not.
    const Case cases[] = {
        {"the newest waits", ring, false, at(1), 0, at(0), {}, {}, at(0), {0, 1}},
        {"stopping takes all", ring, true, at(1), at(30), at(0), {}, {}, at(0), {0, 1, 2}},
        {"ended before start: floor only", ring, false, at(10), 0, at(0), {}, {}, at(10), {}},
        {"the last never raises the floor", ring, true, at(20), at(30), at(0), {}, {}, at(10), {}},
        {"copied version skipped",
         ring,
         false,
         at(1),
         0,
         at(0),
         at(5),
         {{"s0.ts", at(5)}},
         at(0),
         {1}},
        {"reused name copied again",
         ring,
         false,
         at(1),
         0,
         at(0),
         {},
         {{"s0.ts", at(-95)}},
         at(0),
         {0, 1}},
        {"nothing past the end", ring, true, at(1), at(7), at(0), {}, {}, at(0), {0, 1}},
        {"pieces already past the end",
         ring,
         true,
         at(1),
         at(7),
         at(0),
         at(10),
         {{"s0.ts", at(5)}, {"s1.ts", at(10)}},
         at(0),
         {}},
        {"empty ring", {}, true, at(1), at(7), at(0), {}, {}, at(0), {}},
    };
    for (const auto& c : cases) {
        auto plan =
            plan_copy_pass(c.segs, c.stopping, c.start, c.end, c.floor, c.last_piece, c.copied);
        EXPECT_EQ(plan.floor, c.want_floor) << c.what;
        EXPECT_EQ(plan.to_copy, c.want) << c.what;
    }
}

}  // namespace
}  // namespace kestrava
