// The capture ring as its readers see it: the segment files of a folder with their
// times and sizes, the usable ones, which segment holds a moment and how far into it,
// and a bounded wait for the ring to be written past a moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/file_time.h"

namespace kestrava {

// One segment file as listed. Ordered by mtime, then size, then path (component by
// component).
struct RingSegment {
    FileTime mtime = 0;
    std::uint64_t size = 0;
    std::filesystem::path path;
};

bool segment_before(const RingSegment& a, const RingSegment& b);

// Segments at most this large are still being started and are never used.
inline constexpr std::uint64_t kSmallSegmentBytes = 4096;

// A segment file: extension exactly "ts" or "mkv", and a name made only of ASCII
// letters, digits, ".", "_" and "-" (so it is safe in a join list and can never
// name an FFmpeg protocol).
bool is_segment_file(std::string_view name);

// The segment files of a folder (regular files, links followed), sorted; empty when
// the folder cannot be read. Entries that cannot be read are skipped.
std::vector<RingSegment> list_ring_segments(const std::filesystem::path& folder);

// Keeps, in place and in order, the segments larger than kSmallSegmentBytes.
std::vector<RingSegment> drop_small_segments(std::vector<RingSegment> segments);

// The mtimes of the segments, in order.
std::vector<FileTime> segment_times(std::span<const RingSegment> segments);

// Seconds of a time-stamp difference: whole seconds plus the rest in 100-ns units.
double ticks_to_seconds(FileTime ticks);

// Where a moment lies in a run of segments: which segment, and how many seconds
// after that segment's start.
struct SegmentSpot {
    std::size_t index = 0;
    double offset = 0.0;

    bool operator==(const SegmentSpot&) const = default;
};

// The first segment whose time is strictly after `moment`; its start is the time of
// the one before, for the first one its time less 5 s but never before `floor`, and
// never more than 60 s before its own time. None when every time is at or before
// the moment.
std::optional<SegmentSpot> locate_in_segments(std::span<const FileTime> times, FileTime floor,
                                              FileTime moment);

// Returns once an entry of the ring folder (any name) was written at or after
// moment + 0.6 s, or after 4 s, looking every 250 ms.
void wait_for_ring_past(const std::filesystem::path& ring, FileTime moment);

}  // namespace kestrava
