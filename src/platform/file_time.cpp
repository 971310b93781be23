/*
 * Reads the system's precise or coarse wall clock and converts the result to FileTime ticks.
 */
#include "platform/file_time.h"

namespace kestrava {

FileTime file_time_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return file_time_from_timespec(ts);
}

FileTime file_time_now_coarse() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return file_time_from_timespec(ts);
}

}  // namespace kestrava
