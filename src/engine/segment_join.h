// Joining a run of segment files into one MP4 by stream copy: the join list texts,
// FFmpeg's arguments, the run of the join through the process layer and the error
// text of a failed run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace kestrava {

// What a join is made from.
struct ConcatRequest {
    std::filesystem::path folder;    // the segments' folder, absolute; FFmpeg runs in it
    std::vector<std::string> names;  // bare file names, at least one
    double start_offset = 0.0;       // seconds into the first segment (transport streams)
    double duration = 0.0;           // seconds kept from there (transport streams)
    std::optional<double> outpoint;  // seconds into the last segment (Matroska)
    std::uint32_t fps = 60;
    bool three_tracks = false;        // mix, game and voice: the tracks get titles
    std::filesystem::path list_path;  // where the join list is written, absolute
};

// The join list and FFmpeg's arguments (all but the output path).
struct ConcatPlan {
    std::vector<std::string> args;
    std::string list_text;
};

// True when the first name ends in ".ts": the segments are transport streams.
bool is_ts_run(std::span<const std::string> names);

// "file '<name>'\n" per name, nothing else.
std::string concat_list_text(std::span<const std::string> names);

// The plan of a join; pure.
ConcatPlan plan_concat(const ConcatRequest& request);

// Writes the join list and fills the command: arguments, working folder, stdin and
// stdout /dev/null, stderr a pipe. The only failure is the list write (system text).
std::expected<void, std::string> concat_command(Command& command, const ConcatRequest& request);

// How an FFmpeg run ended.
struct FfmpegOutcome {
    std::optional<std::string> run_error;  // it could not start, or the wait failed
    ExitStatus status;
    std::string stderr_tail;  // the end of its error output
};

// How much of FFmpeg's error output a run keeps (only its last line is used).
inline constexpr std::size_t kStderrTailBytes = 64 * 1024;

// Starts the command, reads its error output to the end keeping the last
// kStderrTailBytes, and waits for it. No time limit. With `read_out`, the command's
// standard output pipe is handed to it on this thread while another thread reads
// the error output.
FfmpegOutcome run_ffmpeg(const Command& command,
                         const std::function<void(UniqueFd out)>& read_out = {});

// None when FFmpeg exited with 0; else the start or wait error, or the last line of
// its error output (a final "\n" ends the last line; one "\r" before it is dropped;
// invalid UTF-8 becomes U+FFFD), or "ошибка ffmpeg" when it wrote nothing.
std::optional<std::string> ffmpeg_failure_text(const FfmpegOutcome& outcome);

// The last line of a text, by the rule above.
std::string last_line(std::string_view text);

}  // namespace kestrava
