// FileTime: signed 64-bit count of 100-ns units since 1601-01-01 UTC, the unit the
// program's stored times and comparisons use.
#pragma once

#include <cstdint>
#include <ctime>

namespace kestrava {

using FileTime = std::int64_t;

inline constexpr FileTime kFileTimeTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11'644'473'600;

constexpr FileTime file_time_from_timespec(const timespec& ts) {
    return (static_cast<FileTime>(ts.tv_sec) + kUnixEpochInFileTimeSeconds) *
               kFileTimeTicksPerSecond +
           static_cast<FileTime>(ts.tv_nsec) / 100;
}

constexpr timespec timespec_from_file_time(FileTime ft) {
    FileTime secs = ft / kFileTimeTicksPerSecond;
    FileTime rest = ft % kFileTimeTicksPerSecond;
    if (rest < 0) {
        rest += kFileTimeTicksPerSecond;
        --secs;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(secs - kUnixEpochInFileTimeSeconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

// Seconds (with the sub-second part) from a to b.
constexpr double file_time_seconds(FileTime from, FileTime to) {
    return static_cast<double>(to - from) / static_cast<double>(kFileTimeTicksPerSecond);
}

// The wall clock now (CLOCK_REALTIME).
FileTime file_time_now();

// The wall clock now as the kernel stamps files (CLOCK_REALTIME_COARSE): never later
// than the time a file written right after it gets, so it serves as a cutoff that
// separates the files of this run from older ones.
FileTime file_time_now_coarse();

}  // namespace kestrava
