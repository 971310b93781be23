/*
 * Time intervals are turned into choices of ring segments and offsets within them; only plans are
 * returned, and no file is touched. For a replay, usable_mark and replay_start settle where it
 * begins, plan_run finds the segments and saved_seconds measures what they really hold. For a
 * recording copied piece by piece, plan_copy_pass picks the segments of each pass.
 */
#include "engine/join_plans.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "engine/ring_segments.h"

namespace kestrava {

std::expected<PlannedRun, RunRefusal> plan_run(std::span<const FileTime> times, FileTime floor,
                                               FileTime start, FileTime end) {
    auto s = locate_in_segments(times, floor, start);
    // Only an unlocated start refuses the run. An unlocated end leaves outpoint empty, and the run
    // goes through the last segment.
    if (!s) return std::unexpected(RunRefusal::NothingNew);
    auto e = locate_in_segments(times, floor, end);
    if (end < start) return std::unexpected(RunRefusal::UnderSecond);
    const double duration = ticks_to_seconds(end - start);
    if (duration < 1.0) return std::unexpected(RunRefusal::UnderSecond);
    PlannedRun run;
    run.first = s->index;
    run.start_offset = s->offset;
    run.duration = duration;
    if (e) {
        run.last = e->index;
        run.outpoint = e->offset;
    } else {
        run.last = times.size() - 1;
    }
    return run;
}

FileTime replay_start(FileTime end, std::uint32_t buffer_secs, FileTime prev_mark) {
    const FileTime back = static_cast<FileTime>(buffer_secs) * kFileTimeTicksPerSecond;
    // With a 60 s buffer and a previous mark 20 s before the end, the replay covers just those 20
    // s.
    return std::max(end - back, prev_mark);
}

FileTime usable_mark(FileTime mark, FileTime end) {
    // A mark later than the end would put the replay's start past its end; the epoch lets the
    // buffer length decide.
    return mark <= end ? mark : kUnixEpochFileTime;
}

double saved_seconds(const PlannedRun& run, std::span<const FileTime> times, FileTime start,
                     FileTime end) {
    FileTime effective = end;
    if (!run.outpoint && !times.empty()) effective = std::min(end, times.back());
    if (effective < start) return 0.0;
    return ticks_to_seconds(effective - start);
}

std::string duration_text(double seconds) {
    // Rounding comes before splitting, so 59.6 s gives 1:00 and not 0:60.
    const double rounded = std::round(std::max(seconds, 0.0));
    const auto n = static_cast<std::uint64_t>(rounded);
    if (n < 3600) return fmt::format("{}:{:02}", n / 60, n % 60);
    return fmt::format("{}:{:02}:{:02}", n / 3600, n / 60 % 60, n % 60);
}

CopyPassPlan plan_copy_pass(std::span<const SegmentVersion> segments, bool stopping, FileTime start,
                            FileTime end, FileTime floor, std::optional<FileTime> last_piece,
                            const std::map<std::string, FileTime>& copied) {
    CopyPassPlan plan;
    plan.floor = floor;
    const std::size_t n = segments.size();
    // The newest segment may still be growing, so it waits until stopping. Zero is handled apart
    // because n - 1 would wrap around.
    const std::size_t examined = stopping ? n : (n == 0 ? 0 : n - 1);
    for (std::size_t i = 0; i < examined; ++i) {
        const SegmentVersion& seg = segments[i];
        if (seg.mtime <= start) {
            if (i + 1 < n) plan.floor = std::max(plan.floor, seg.mtime);
            continue;
        }
        // The time is compared too, so a reused name with new content is copied again.
        if (auto it = copied.find(seg.name); it != copied.end() && it->second == seg.mtime)
            continue;
        // The first piece past the end is still taken, since it holds the end itself: with the end
        // at 100 and pieces at 95, 105 and 115, only 115 is skipped.
        if (stopping && last_piece && *last_piece > end) continue;
        plan.to_copy.push_back(i);
        last_piece = seg.mtime;
    }
    return plan;
}

}  // namespace kestrava
