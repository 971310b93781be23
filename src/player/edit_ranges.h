// Cut and mute ranges of the player: a range of media time in seconds (start
// included, end excluded), the snapshot kept for undo, and the pure list edits
// (sorted by start, overlapping or touching ranges merged).
#pragma once

#include <span>
#include <vector>

namespace kestrava {

struct EditRange {
    double start = 0.0;
    double end = 0.0;

    bool contains(double t) const { return start <= t && t < end; }
    bool operator==(const EditRange&) const = default;
};

// The two lists as they were before an edit.
struct EditSnapshot {
    std::vector<EditRange> cuts;
    std::vector<EditRange> mutes;
};

// `list` with `range` appended unchanged, then stably sorted by start in the
// total order of doubles (NaN included) and merged: a range whose start is at or
// before the previous end extends it.
std::vector<EditRange> with_range(std::vector<EditRange> list, EditRange range);

// The first range of `ranges` (in list order) that contains t; null when none.
const EditRange* range_at(std::span<const EditRange> ranges, double t);

}  // namespace kestrava
