// The black-frame probe: FFmpeg decodes the first frame of a ring segment, scaled to
// 16 x 9 gray pixels, and the mean brightness says whether the capture records black.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

// How long a probe may run before it is killed without a verdict.
inline constexpr std::chrono::seconds kBlackFrameProbeLimit{5};

// FFmpeg's arguments for the probe of `segment` (an absolute path).
std::vector<std::string> black_probe_args(const std::filesystem::path& segment);

// Runs the probe; true for a black frame, false for another one, none when FFmpeg
// cannot start, does not finish within `limit` or writes anything but one frame.
std::optional<bool> probe_black_frame(const std::filesystem::path& ffmpeg,
                                      const std::filesystem::path& segment,
                                      std::chrono::nanoseconds limit = kBlackFrameProbeLimit);

}  // namespace kestrava
