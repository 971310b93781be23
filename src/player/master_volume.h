// The player's process-wide master gain and mute switch: written by the window,
// read once per sound callback with relaxed loads. Not saved.
#pragma once

#include <atomic>

namespace kestrava {

inline std::atomic<float> master_volume{1.0f};
inline std::atomic<bool> master_muted{false};

}  // namespace kestrava
