// The choices made before a join, as plain values: which segments a replay or a
// recording takes and where it is cut, and which ring segments one copy pass of a
// recording copies. No file system, no clock: the callers pass what they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_time.h"

namespace kestrava {

// Why no run can be joined.
enum class RunRefusal {
    NothingNew,   // the start lies after every segment
    UnderSecond,  // the end is before the start, or less than 1 s after it
};

// A run of segments to join.
struct PlannedRun {
    std::size_t first = 0;           // index of the segment holding the start
    std::size_t last = 0;            // index of the last segment joined
    double start_offset = 0.0;       // seconds into the first segment
    std::optional<double> outpoint;  // seconds into the last one, when the end lies in it
    double duration = 0.0;           // seconds from start to end

    bool operator==(const PlannedRun&) const = default;
};

// The run from `start` to `end` over segments of the given times: the segment holding
// the start, through the segment holding the end (the last one, without an out-point,
// when no segment reaches past the end).
std::expected<PlannedRun, RunRefusal> plan_run(std::span<const FileTime> times, FileTime floor,
                                               FileTime start, FileTime end);

// A replay's start: `buffer_secs` before its end, but not before the previous mark.
FileTime replay_start(FileTime end, std::uint32_t buffer_secs, FileTime prev_mark);

// The previous mark a replay works from: the mark, or the Unix epoch when the mark
// lies after the replay's end (the clock was set back).
FileTime usable_mark(FileTime mark, FileTime end);

// The time stamp of 1970-01-01 UTC.
inline constexpr FileTime kUnixEpochFileTime = 116'444'736'000'000'000;

// The replay's length as saved: up to the end when a segment reached past it, else
// up to the last segment's time when that is earlier; never negative.
double saved_seconds(const PlannedRun& run, std::span<const FileTime> times, FileTime start,
                     FileTime end);

// A duration for people: rounded to whole seconds (halves up, negatives as 0), "m:ss"
// below an hour, else "h:mm:ss".
std::string duration_text(double seconds);

// One usable segment of the ring as a copy pass sees it.
struct SegmentVersion {
    FileTime mtime = 0;
    std::string name;
};

// What one copy pass of a recording does.
struct CopyPassPlan {
    FileTime floor = 0;                // the raised floor
    std::vector<std::size_t> to_copy;  // indices into the segments, in copying order
};

// The copy pass over the usable segments: the newest one waits for the stop; a
// segment that ended at or before the start only raises the floor; a version already
// copied is skipped; when stopping, nothing after a piece past the end. The caller
// copies in order and stops at the first failed copy.
CopyPassPlan plan_copy_pass(std::span<const SegmentVersion> segments, bool stopping, FileTime start,
                            FileTime end, FileTime floor, std::optional<FileTime> last_piece,
                            const std::map<std::string, FileTime>& copied);

}  // namespace kestrava
