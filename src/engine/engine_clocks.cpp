/*
 * Joins the seconds and nanoseconds of CLOCK_BOOTTIME into one duration: 2 s and 5 ns give
 * 2000000005 ns.
 */
#include "engine/engine_clocks.h"

#include <ctime>

namespace kestrava {

std::chrono::nanoseconds boot_clock_now() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace kestrava
