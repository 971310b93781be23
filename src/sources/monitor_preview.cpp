/*
 * Takes a still of one monitor by running FFmpeg on the X display and collecting raw pixels from
 * its standard output. The capture needs a non-empty DISPLAY, and a failed run or a wrong output
 * size gives no still.
 */
#include "sources/monitor_preview.h"

#include <fmt/format.h>

#include <cstdlib>

#include "gallery/run_with_timeout.h"
#include "sources/preview_pixels.h"

namespace kestrava {

// FFmpeg applies options to the input or output that follows them, so the grab size and offset
// must stand before -i. A 2560x1080 monitor is scaled to 384x162 and padded with 27 rows above and
// below.
std::vector<std::string> monitor_preview_args(const Monitor& monitor, std::string_view display) {
    return {"-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "x11grab",
            "-framerate",
            "5",
            "-video_size",
            fmt::format("{}x{}", monitor.width, monitor.height),
            "-grab_x",
            fmt::format("{}", monitor.x),
            "-grab_y",
            fmt::format("{}", monitor.y),
            "-i",
            std::string(display),
            "-frames:v",
            "1",
            "-vf",
            "scale=384:216:force_original_aspect_ratio=decrease,pad=384:216:(ow-iw)/2:(oh-ih)/2",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "rgba",
            "-"};
}

std::optional<std::vector<std::uint8_t>> capture_monitor_preview(
    const std::filesystem::path& ffmpeg, const Monitor& monitor) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::nullopt;
    Command command{.program = ffmpeg, .args = monitor_preview_args(monitor, display)};
    const std::optional<ChildOutput> output =
        run_with_timeout(std::move(command), kMonitorPreviewLimit);
    // Rejects a cut-off frame, so callers can index the full picture.
    if (!output || output->out.size() != kPreviewBytes) return std::nullopt;
    return std::vector<std::uint8_t>(output->out.begin(), output->out.end());
}

}  // namespace kestrava
