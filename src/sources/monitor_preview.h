// A monitor's still for the picker: one FFmpeg x11grab frame of the monitor's
// rectangle, scaled and padded to 384 × 216 RGBA.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/monitor.h"

namespace kestrava {

inline constexpr std::chrono::seconds kMonitorPreviewLimit{10};

// FFmpeg's arguments for one frame of the monitor on `display`.
std::vector<std::string> monitor_preview_args(const Monitor& monitor, std::string_view display);

// Runs FFmpeg with the time limit; the still only when the output is exactly
// 331,776 bytes. No $DISPLAY: no run, no still.
std::optional<std::vector<std::uint8_t>> capture_monitor_preview(
    const std::filesystem::path& ffmpeg, const Monitor& monitor);

}  // namespace kestrava
