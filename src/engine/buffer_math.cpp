/*
 * Both functions start the unsaved span at the later of two marks, so saved time is not counted
 * twice.
 */
#include "engine/buffer_math.h"

#include <algorithm>

namespace kestrava {

BufferFill buffer_fill_at(FileTime start, FileTime last_save, std::uint32_t buffer_secs,
                          FileTime now) {
    const FileTime mark = std::max(start, last_save);
    const double seconds = now > mark ? file_time_seconds(mark, now) : 0.0;
    return BufferFill{std::min(seconds, static_cast<double>(buffer_secs)), buffer_secs};
}

bool stopped_ring_saveable(FileTime stopped_at, FileTime last_save, std::uint32_t buffer_secs) {
    const FileTime window_start =
        stopped_at - static_cast<FileTime>(buffer_secs) * kFileTimeTicksPerSecond;
    const FileTime from = std::max(last_save, window_start);
    // With a 30 s buffer, a stop at 100 s and a save at 99.5 s, half a second is left: not
    // saveable.
    return stopped_at >= from && stopped_at - from >= kFileTimeTicksPerSecond;
}

}  // namespace kestrava
