/*
 * Hands FFmpeg's raw standard output for one segment to black_verdict; a path that cannot be
 * resolved or a run without output gives no verdict.
 */
#include "engine/black_frame_probe.h"

#include <system_error>

#include "engine/health_rules.h"
#include "gallery/run_with_timeout.h"

namespace kestrava {

std::vector<std::string> black_probe_args(const std::filesystem::path& segment) {
    // One gray byte per pixel and no header, so a whole frame is 16 * 9 = 144 bytes.
    return {"-hide_banner", "-loglevel", "error", "-i",  segment.string(), "-map",
            "0:v",          "-frames:v", "1",     "-vf", "scale=16:9",     "-f",
            "rawvideo",     "-pix_fmt",  "gray",  "-"};
}

std::optional<bool> probe_black_frame(const std::filesystem::path& ffmpeg,
                                      const std::filesystem::path& segment,
                                      std::chrono::nanoseconds limit) {
    std::error_code ec;
    // A relative name with a colon in it could be read by FFmpeg as a protocol prefix; an absolute
    // path cannot.
    const std::filesystem::path absolute = std::filesystem::absolute(segment, ec);
    if (ec) return std::nullopt;
    Command command;
    command.program = ffmpeg;
    command.args = black_probe_args(absolute);
    command.env = {"LC_ALL=C"};
    std::optional<ChildOutput> output = run_with_timeout(std::move(command), limit);
    if (!output) return std::nullopt;
    return black_verdict(output->out);
}

}  // namespace kestrava
