// The clocks the engine reads, replaceable so that tests can move time: the wall
// clock of stored times, the monotonic clock of waits and throttles, and the boot
// clock (which, unlike the monotonic one, keeps running through a system sleep).
#pragma once

#include <chrono>
#include <functional>

#include "platform/file_time.h"

namespace kestrava {

using MonoTime = std::chrono::steady_clock::time_point;

// CLOCK_BOOTTIME: time since boot, sleep included.
std::chrono::nanoseconds boot_clock_now();

struct EngineClocks {
    std::function<FileTime()> wall = file_time_now;                        // CLOCK_REALTIME
    std::function<MonoTime()> monotonic = std::chrono::steady_clock::now;  // CLOCK_MONOTONIC
    std::function<std::chrono::nanoseconds()> boot = boot_clock_now;       // CLOCK_BOOTTIME
};

}  // namespace kestrava
