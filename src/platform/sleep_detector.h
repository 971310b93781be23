// Noticing that the machine slept without being told: the boot clock keeps running
// through a sleep while the monotonic clock stops, so the two drift apart only then.
#pragma once

#include <chrono>
#include <optional>

namespace kestrava {

class SleepDetector {
   public:
    // More drift than this between two samples means the machine slept.
    static constexpr std::chrono::nanoseconds kThreshold = std::chrono::seconds(1);

    // Takes one sample of both clocks; whether the boot clock moved more than
    // kThreshold further than the monotonic clock since the last sample. The first
    // sample is only the baseline.
    bool slept(std::chrono::nanoseconds boot, std::chrono::nanoseconds monotonic);

   private:
    std::optional<std::chrono::nanoseconds> last_boot_;
    std::optional<std::chrono::nanoseconds> last_monotonic_;
};

}  // namespace kestrava
