// Process-wide state of the player's clip exports that other parts read: how many
// exports run, and whether one finished in the background and the library should
// look again.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrava {

inline std::atomic<std::uint64_t> running_exports{0};
// Set by an export that finished in the background; taken with one exchange.
inline std::atomic<bool> library_changed{false};

}  // namespace kestrava
