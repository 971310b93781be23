// Process-wide counters of the YouTube uploads that the exit wait reads: jobs
// started and not ended, and uploads whose body is sent and whose answer is awaited.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrava {

inline std::atomic<std::uint64_t> uploads_in_flight{0};
inline std::atomic<std::uint64_t> uploads_awaiting_answer{0};

}  // namespace kestrava
