/*
 * Subtracts the monotonic clock's advance from the boot clock's: 10 s against 3 s leaves 7 s, so
 * slept returns true.
 */
#include "platform/sleep_detector.h"

namespace kestrava {

bool SleepDetector::slept(std::chrono::nanoseconds boot, std::chrono::nanoseconds monotonic) {
    bool jumped = false;
    if (last_boot_ && last_monotonic_) {
        const auto boot_step = boot - *last_boot_;
        const auto monotonic_step = monotonic - *last_monotonic_;
        jumped = boot_step - monotonic_step > kThreshold;
    }
    // Updated on every call, so one sleep is reported once.
    last_boot_ = boot;
    last_monotonic_ = monotonic;
    return jumped;
}

}  // namespace kestrava
