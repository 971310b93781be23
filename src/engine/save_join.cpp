/*
 * Takes a join from its month folder to a finished file. FFmpeg writes to the companion path, and
 * finish_part_file settles it against the final path after the run, so both outcomes of FFmpeg
 * pass through the same step.
 */
#include "engine/save_join.h"

#include <fmt/core.h>
#include <unistd.h>

#include <system_error>

#include "engine/output_names.h"
#include "gallery/media_names.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace kestrava {

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    // The error code form does not throw for file system errors, so the caller gets the path it
    // gave.
    return ec ? path : abs;
}

std::expected<std::filesystem::path, std::string> run_save_join(SaveJoin job) {
    const std::filesystem::path folder = month_dir(job.kind_dir, job.stamp);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(
            fmt::format("папка {}: {}", path_text(folder), os_error_text(ec.value())));
    }
    auto pair = unique_output_path(folder, job.prefix + job.stamp);
    if (!pair) return std::unexpected(job.no_name_text);
    // Must come before concat_command, which is handed the request with this path. An output
    // "replay_X.mp4" gives "replay_X.txt", an extension the segment listing ignores.
    if (job.list_named_after_output) {
        job.request.list_path =
            job.request.folder / (pair->final_path.stem().string() + std::string(".txt"));
    }
    Command command;
    command.program = job.ffmpeg;
    if (auto built = concat_command(command, job.request); !built) {
        // The output name is already claimed here, so a failed build goes through the finishing
        // step too.
        return std::unexpected(
            finish_part_file(built.error(), pair->part_path, pair->final_path).error());
    }
    // FFmpeg applies options to the file that follows them, so the output comes last.
    command.args.push_back(pair->part_path.string());
    FfmpegOutcome outcome = run_ffmpeg(command);
    if (job.list_named_after_output) unlink(job.request.list_path.c_str());
    auto finished =
        finish_part_file(ffmpeg_failure_text(outcome), pair->part_path, pair->final_path);
    if (!finished) return std::unexpected(finished.error());
    return pair->final_path;
}

}  // namespace kestrava
