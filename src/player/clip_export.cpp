/*
 * Exports an edited clip with FFmpeg on a detached thread. start_export_thread() raises
 * running_exports and launches export_thread(), which calls export_clip(), writes the new clip's
 * meta and sends the result. export_clip() plans the edit, picks the output names, writes the
 * graph file and runs FFmpeg on a part file while follow_progress() updates the shared progress.
 * finish_part_file() then settles the part file, and the final path or an error text is returned.
 */
#include "player/clip_export.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/encoders.h"
#include "engine/output_names.h"
#include "engine/segment_join.h"
#include "gallery/meta.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/render_node.h"
#include "platform/text.h"
#include "player/export_plan.h"
#include "player/export_state.h"

namespace kestrava {

namespace {

namespace fs = std::filesystem;

// How much of the progress report is read at a time.
constexpr std::size_t kProgressChunk = 8192;
// A progress line longer than this is no progress line; it is dropped.
constexpr std::size_t kLongestProgressLine = 4096;

// A full disk gets the same text here as when FFmpeg reports it in export_clip().
std::string file_error_text(int err) {
    return err == ENOSPC ? std::string(kDiskFullText) : os_error_text(err);
}

// Creates the graph file (never over anything already there) and writes the text.
// A file made here and not fully written is removed again.
std::expected<void, std::string> write_graph_file(const fs::path& path, std::string_view text) {
    // O_EXCL fails with EEXIST if the name is taken, and that returns before the unlink below,
    // which can therefore only remove a file made by this call.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(file_error_text(errno));
    int err = 0;
    while (!text.empty()) {
        const ssize_t n = write(fd.get(), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so EIO stands in for it.
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    // close() can be the first to report a failed write, so its result counts. release() gives the
    // descriptor up first, so that it is not closed a second time.
    if (err == 0 && close(fd.release()) != 0) err = errno;
    if (err == 0) return {};
    fd.reset();
    unlink(path.c_str());
    return std::unexpected(file_error_text(err));
}

// Reads FFmpeg's progress report to its end and stores each fraction it gives.
void follow_progress(UniqueFd out, double total, ExportProgress& progress) {
    if (!out) return;
    std::string pending;
    std::array<char, kProgressChunk> chunk{};
    while (true) {
        const ssize_t n = read(out.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        // 0 means the writing end was closed; a read error ends the loop as well.
        if (n <= 0) break;
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t begin = 0;
        // A chunk may end in the middle of a line. After "ab\ncd" the line "ab" is handled and
        // "cd" stays in `pending`; a following "e\n" then completes "cde".
        for (std::size_t nl; (nl = pending.find('\n', begin)) != std::string::npos;
             begin = nl + 1) {
            const std::string_view line(pending.data() + begin, nl - begin);
            if (auto fraction = progress_from_line(line, total)) progress.set(*fraction);
        }
        pending.erase(0, begin);
        // Complete lines are already gone here, so only the unfinished tail is measured, which
        // keeps `pending` from growing without end.
        if (pending.size() > kLongestProgressLine) pending.clear();
    }
}

}  // namespace

ExportResult export_clip(const fs::path& ffmpeg, const fs::path& file, const ProbeInfo& probe,
                         const std::vector<EditRange>& cuts, const std::vector<EditRange>& mutes,
                         float volume_game, float volume_voice,
                         std::vector<std::string> encoder_args,
                         std::shared_ptr<ExportProgress> progress) {
    // A caller who wants no progress gets a throwaway object, so the reading callback below can
    // always dereference it.
    if (!progress) progress = std::make_shared<ExportProgress>();
    std::error_code ec;
    // Every path FFmpeg sees follows from an absolute source, so none of them can
    // name one of its protocols.
    const fs::path source = fs::absolute(file, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));

    const std::string_view codec = encoder_codec(encoder_args);
    const ExportSource plan_source{.duration = probe.duration,
                                   .has_audio = probe.has_audio,
                                   .split_tracks = probe.split_tracks,
                                   .cuts = cuts,
                                   .mutes = mutes,
                                   .volume_game = volume_game,
                                   .volume_voice = volume_voice,
                                   .codec = codec};
    // Planning comes before anything is created on disk, so a refused plan leaves nothing to clean
    // up.
    auto plan = plan_export(plan_source);
    if (!plan) return std::unexpected(std::move(plan.error()));

    const ClipPlace place = clip_place(source);
    fs::create_directories(place.folder, ec);
    if (ec) {
        return std::unexpected(
            fmt::format("папка {}: {}", path_text(place.folder), os_error_text(ec.value())));
    }
    const auto names = unique_output_path(place.folder, place.stem);
    if (!names) return std::unexpected(std::string("не удалось создать файл нарезки"));

    // += appends to the file name without a separator and without replacing its extension: "a.b"
    // becomes "a.b.fc", in the same folder.
    fs::path graph_file = names->part_path;
    graph_file += ".fc";
    if (auto written = write_graph_file(graph_file, plan->graph); !written) {
        // The part file's name is given up together with the graph, so no leftover stays in the
        // output folder.
        unlink(names->part_path.c_str());
        return std::unexpected(std::move(written.error()));
    }

    // The render node is looked up only for VAAPI encoders; for others the string stays empty.
    const std::string render_node =
        encoder_family(codec) == EncoderFamily::Vaapi ? find_render_node() : std::string();
    const ExportCommand parts{.source = source,
                              .graph_file = graph_file,
                              .part_file = names->part_path,
                              .encoder_args = encoder_args,
                              .graph_option = graph_file_option(ffmpeg),
                              .render_node = render_node};
    // LC_ALL=C keeps system error messages in English, which the search for "No space left on
    // device" below relies on.
    Command command{.program = ffmpeg,
                    .args = export_args(*plan, plan_source, parts),
                    .env = {"LC_ALL=C"},
                    .in = Stdio::Null,
                    .out = Stdio::Pipe,
                    .err = Stdio::Pipe};
    const FfmpegOutcome outcome = run_ffmpeg(
        command, [&](UniqueFd out) { follow_progress(std::move(out), plan->total, *progress); });

    std::optional<std::string> failure = ffmpeg_failure_text(outcome);
    // Only the text of an existing failure is replaced; the message alone does not turn a
    // successful run into a failed one.
    if (failure && outcome.stderr_tail.find("No space left on device") != std::string::npos)
        failure = std::string(kDiskFullText);
    auto finished = finish_part_file(std::move(failure), names->part_path, names->final_path);
    // FFmpeg has ended, so the graph file is removed before the result is looked at, on success
    // and failure alike.
    unlink(graph_file.c_str());
    if (!finished) return std::unexpected(std::move(finished.error()));
    return names->final_path;
}

void export_thread(ExportJob job) {
    // Lowers the count once, whichever way this body ends; the job (and with it an
    // unsent result channel) goes after it.
    struct CountGuard {
        ~CountGuard() { running_exports.fetch_sub(1); }
    } guard;
    try {
        ExportResult result =
            export_clip(job.ffmpeg, job.file, job.probe, job.cuts, job.mutes, job.volume_game,
                        job.volume_voice, std::move(job.encoder_args), job.progress);
        // The meta is written before the result is sent, so whoever receives the path finds it in
        // place. Only the game is carried over from the source clip.
        if (result) {
            Meta meta;
            meta.game = read_meta(job.file).game;
            write_meta(*result, meta);
        }
        job.result_sender.set_value(std::move(result));
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole program, so it stops here;
        // no result has been sent in that case.
        fmt::print(stderr, "clip export ended early: {}\n", e.what());
    }
}

void start_export_thread(ExportJob job) {
    // Raised before the thread exists: a quick export could otherwise lower the count before it
    // was raised, and the export would go uncounted while it starts.
    running_exports.fetch_add(1);
    try {
        std::thread(export_thread, std::move(job)).detach();
    } catch (const std::system_error& e) {
        // No thread ran, so no CountGuard will lower the count; it is taken back here.
        running_exports.fetch_sub(1);
        fmt::print(stderr, "clip export not started: {}\n", e.what());
    }
}

}  // namespace kestrava
