// How much a ring can give as a replay: the live ring's fill and whether a
// stopped ring still holds a second not yet saved. Pure arithmetic on file times.
#pragma once

#include <cstdint>

#include "platform/file_time.h"

namespace kestrava {

struct BufferFill {
    double seconds = 0;             // what a replay taken now would hold
    std::uint32_t buffer_secs = 0;  // the replay length the capture runs with

    bool operator==(const BufferFill&) const = default;
};

// From the later of the capture's start and its last-save mark up to now, never
// negative (a mark in the future gives 0) and never above buffer_secs.
BufferFill buffer_fill_at(FileTime start, FileTime last_save, std::uint32_t buffer_secs,
                          FileTime now);

// A stopped ring still holds at least one unsaved second: from the later of the
// last-save mark and (stop - buffer_secs) up to the stop.
bool stopped_ring_saveable(FileTime stopped_at, FileTime last_save, std::uint32_t buffer_secs);

}  // namespace kestrava
