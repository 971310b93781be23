/*
 * Builds and runs an FFmpeg join of segment files. plan_concat works out the list text and the
 * arguments without touching the disk, concat_command writes that list and fills a Command, and
 * run_ffmpeg starts it, drains its pipes and waits. ffmpeg_failure_text then reduces the outcome
 * to one message or none. The list must be on disk before the run, because the arguments name it
 * by path, and the caller still has to append the output path.
 */
#include "engine/segment_join.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/os_error.h"
#include "platform/text.h"

namespace kestrava {

namespace {

std::string three_decimals(double seconds) { return fmt::format("{:.3f}", seconds); }

// The line feed goes between names and not after the last one: "a.ts" and "b.ts" give
// "a.ts\nb.ts".
std::string ts_list_text(std::span<const std::string> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += '\n';
        text += names[i];
    }
    return text;
}

// Replaces whatever the path held. A failure part way through leaves a shortened file behind, so
// the list must not be used after an error.
std::expected<void, std::string> write_list(const std::filesystem::path& path,
                                            std::string_view text) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(os_error_text(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered, so done moves on by what was accepted and the
        // loop offers the rest.
        ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0) {
            // An interrupted call wrote nothing, so the same range is offered again.
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as part of the
    // write.
    if (close(fd.release()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace

// The first name decides for the whole run, so a run has to be of one kind. An empty run is false
// and takes the concat list branch of plan_concat.
bool is_ts_run(std::span<const std::string> names) {
    return !names.empty() && names[0].size() > 2 && names[0].ends_with(".ts");
}

std::string concat_list_text(std::span<const std::string> names) {
    std::string text;
    for (const auto& name : names) text += fmt::format("file '{}'\n", name);
    return text;
}

ConcatPlan plan_concat(const ConcatRequest& request) {
    ConcatPlan plan;
    auto& a = plan.args;
    a = {"-hide_banner", "-loglevel", "error", "-y"};
    const std::string list = request.list_path.string();
    // Options placed before "-i" act on the input, so their order matters. With start_offset 2.5
    // and duration 10 the input is shifted by "-2.500" and the output stops at "10.000". In the
    // other branch fps is a divisor and must not be 0: at 60 fps frame 2 gets round(2*90000/60) =
    // 3000 ticks, or 1/30 s.
    if (is_ts_run(request.names)) {
        plan.list_text = ts_list_text(request.names);
        a.insert(a.end(),
                 {"-itsoffset", "-" + three_decimals(request.start_offset), "-i", "concatf:" + list,
                  "-map", "0", "-c", "copy", "-to", three_decimals(request.duration)});
    } else {
        plan.list_text = concat_list_text(request.names);
        // An outpoint line applies to the file line before it, so it has to follow the last name
        // to cut only the last segment.
        if (request.outpoint)
            plan.list_text += fmt::format("outpoint {}\n", three_decimals(*request.outpoint));
        // Matroska segments restart their timestamps: the picture is numbered afresh by
        // frame. FFmpeg 5.1 does not rescale a filtered stream into the MP4 track's own
        // time scale, so the numbers are made in a scale the MP4 muxer keeps (1/90000);
        // the sound keeps the times the concat reader gives it, which already follow on.
        a.insert(a.end(),
                 {"-f", "concat", "-safe", "0", "-i", list, "-map", "0", "-c", "copy", "-bsf:v",
                  fmt::format("setts=ts=round(N*90000/{}):time_base=1/90000", request.fps),
                  "-avoid_negative_ts", "make_zero"});
    }
    // Only the first sound track stays marked as default, so a player does not pick one of the
    // separate tracks by itself.
    if (request.three_tracks) {
        a.insert(a.end(),
                 {"-disposition:a:0", "default", "-disposition:a:1", "0", "-disposition:a:2", "0",
                  "-metadata:s:a:0", "handler_name=Игра и голос", "-metadata:s:a:1",
                  "handler_name=Игра", "-metadata:s:a:2", "handler_name=Голос"});
    }
    // The explicit format makes the result MP4 whatever the output name is; faststart moves the
    // index to the front once the data is written.
    a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
    return plan;
}

std::expected<void, std::string> concat_command(Command& command, const ConcatRequest& request) {
    ConcatPlan plan = plan_concat(request);
    // The list is written first, so a failure leaves the command untouched.
    if (auto written = write_list(request.list_path, plan.list_text); !written)
        return std::unexpected(written.error());
    // Appended rather than assigned: what the command already holds stays in front of the plan.
    command.args.insert(command.args.end(), plan.args.begin(), plan.args.end());
    command.working_dir = request.folder;
    command.in = Stdio::Null;
    command.out = Stdio::Null;
    command.err = Stdio::Pipe;
    return {};
}

namespace {

// Reads a child's error output to its end and keeps the last kStderrTailBytes.
std::string read_stderr_tail(UniqueFd err) {
    std::string tail;
    if (!err) return tail;
    std::array<char, 16 * 1024> chunk{};
    while (true) {
        ssize_t n = read(err.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        // End of output and a read error both end the loop; what was read so far is kept.
        if (n <= 0) break;
        tail.append(chunk.data(), static_cast<std::size_t>(n));
        // Trimming waits until the text passes twice the limit, so the front is not shifted on
        // each read. The text can reach 128 KiB plus one 16 KiB chunk before it is cut to 64 KiB.
        if (tail.size() > 2 * kStderrTailBytes) tail.erase(0, tail.size() - kStderrTailBytes);
    }
    if (tail.size() > kStderrTailBytes) tail.erase(0, tail.size() - kStderrTailBytes);
    return tail;
}

}  // namespace

// Both branches drain the error pipe before waiting: a child blocked on a full pipe would never
// exit, and the wait would not return.
FfmpegOutcome run_ffmpeg(const Command& command,
                         const std::function<void(UniqueFd out)>& read_out) {
    FfmpegOutcome outcome;
    auto child = spawn(command);
    if (!child) {
        outcome.run_error = child.error();
        return outcome;
    }
    if (read_out) {
        std::string tail;
        {
            // Joined when the block ends, also when read_out throws.
            std::jthread reader([&tail, err = child->take_stderr()]() mutable {
                tail = read_stderr_tail(std::move(err));
            });
            read_out(child->take_stdout());
        }
        // The reader thread has been joined here, so tail is no longer shared.
        outcome.stderr_tail = std::move(tail);
    } else {
        outcome.stderr_tail = read_stderr_tail(child->take_stderr());
    }
    auto status = child->wait();
    if (!status) {
        // The error text read so far stays in the outcome, but status keeps its initial value and
        // must not be relied on.
        outcome.run_error = status.error();
        return outcome;
    }
    outcome.status = *status;
    return outcome;
}

// Works on a view and copies only the line found: "a\nb\r\n" loses "\n", then "\r", and the text
// after the remaining "\n" is "b". Only one line end is dropped, so "a\n\n" gives an empty line.
std::string last_line(std::string_view text) {
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
    }
    std::size_t nl = text.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
    return lossy_utf8(line);
}

std::optional<std::string> ffmpeg_failure_text(const FfmpegOutcome& outcome) {
    // Tested before status, which was never filled in when the start or the wait failed.
    if (outcome.run_error) return *outcome.run_error;
    if (outcome.status.success()) return std::nullopt;
    if (outcome.stderr_tail.empty()) return std::string("ошибка ffmpeg");
    // This can be an empty string when the output ends in a blank line; that is still a failure,
    // so callers must test the optional and not the text.
    return last_line(outcome.stderr_tail);
}

}  // namespace kestrava
