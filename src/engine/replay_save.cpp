/*
 * Cuts a replay out of the ring in two stages. The caller's thread fixes the span, moves the
 * ring's last-save mark and copies what the save needs into a snapshot; a detached thread then
 * picks the segments, joins them and reports. The mark moves before the outcome is known, so a
 * second request starts where the first ends, and a failed save has to put it back.
 * saves_in_flight is raised before the ring is looked up and lowered after the report, which is
 * what tells end_save when retired rings may be purged.
 */
#include "engine/replay_save.h"

#include <dirent.h>
#include <fmt/core.h>

#include <cerrno>
#include <exception>
#include <thread>

#include "engine/capture_lifecycle.h"
#include "engine/capture_start.h"
#include "engine/engine_status.h"
#include "engine/join_plans.h"
#include "engine/ring_segments.h"
#include "engine/save_join.h"
#include "engine/window_list.h"
#include "gallery/display_title.h"
#include "gallery/local_stamp.h"
#include "gallery/media_names.h"
#include "gallery/meta.h"
#include "notify/notify.h"
#include "platform/os_error.h"
#include "platform/text.h"
#include "youtube/upload_start.h"

namespace kestrava {

namespace {

// Measured from the replay's end: past this age save_replay reads the ring without waiting for
// further writes.
constexpr FileTime kNoWaitAfter = 20'000'000;  // 2 s

bool three_tracks(const Settings& s) { return s.system_audio && s.mic_mode != MicMode::Off; }

// Gives the span back when the mark still stands where this save put it.
void roll_back(const ReplaySnapshot& snap) {
    Engine& engine = *snap.engine;
    {
        // The mark is restored only while it equals this save's end. If a later request has moved
        // it on, putting the old value back would make the next replay repeat what that request
        // covers.
        auto capture = engine.capture.lock();
        if (*capture && same_path((*capture)->ring, snap.ring) && (*capture)->last_save == snap.end)
            (*capture)->last_save = snap.prev_mark;
    }
    {
        // The same ring may have gone from the live capture to the stopped buffer while the save
        // ran, so both places are checked, each under its own lock.
        auto stopped = engine.stopped_buffer.lock();
        if (*stopped && same_path((*stopped)->ring, snap.ring) && (*stopped)->last_save == snap.end)
            (*stopped)->last_save = snap.prev_mark;
    }
}

// The span is given back before the tone sounds, so a retry prompted by it can cover the same
// stretch again.
void report_failure(const ReplaySnapshot& snap, const std::string& error) {
    roll_back(snap);
    play_sound(false);
    show_toast(ToastKind::Error, fmt::format("Повтор не сохранён\n{}", error));
    set_status(*snap.engine, fmt::format("Не удалось сохранить: {}", error));
}

// fetch_sub returns the count before the subtraction, so 1 means this was the last save running.
// Earlier finishers leave the purge alone because another save may still be reading its ring.
void end_save(Engine& engine) {
    if (engine.saves_in_flight.fetch_sub(1) == 1) purge_retired_rings(engine);
}

}  // namespace

void request_replay_save(const std::shared_ptr<Engine>& engine, bool upload) {
    FileTime end = engine->clocks.wall() + kReplayEndMargin;
    // Counted before the ring is chosen, so that another save ending right now does not see itself
    // as the last one while this request is picking its ring.
    engine->saves_in_flight.fetch_add(1);
    // The settings lock lasts for this statement only and is released before the capture lock is
    // taken.
    const std::string out_dir = engine->settings.lock()->out_dir;
    std::optional<ReplaySnapshot> snap;
    {
        auto capture = engine->capture.lock();
        if (*capture) {
            CaptureSession& live = **capture;
            snap = ReplaySnapshot{live.ring, live.settings, {},
                                  engine,    live.start,    usable_mark(live.last_save, end),
                                  end,       upload};
            // Set after the snapshot has read the old mark and under the same lock, so two quick
            // requests get adjoining spans.
            live.last_save = end;
        } else {
            // Taken while the capture lock is still held, so the order is capture, then
            // stopped_buffer; code that needs both at once must keep it to avoid a deadlock.
            auto stopped = engine->stopped_buffer.lock();
            if (*stopped) {
                StoppedBuffer& sb = **stopped;
                Settings settings = sb.settings;
                // The stopped ring keeps the settings it was recorded with, except that the file
                // goes to the output folder set now.
                settings.out_dir = out_dir;
                snap = ReplaySnapshot{sb.ring,
                                      std::move(settings),
                                      {},
                                      engine,
                                      sb.start,
                                      usable_mark(sb.last_save, sb.stopped_at),
                                      sb.stopped_at,
                                      upload};
                // Nothing is written after the stop, so the replay ends at stopped_at and not at
                // the request time plus the margin.
                sb.last_save = sb.stopped_at;
            }
        }
    }
    if (!snap) {
        engine->saves_in_flight.fetch_sub(1);
        const std::string awaited = engine->waiting_for.get();
        std::string status_text = "Запись не идёт, сохранять нечего";
        std::string toast_text = "Запись не идёт";
        if (!awaited.empty()) {
            status_text = fmt::format("Запись ждёт {}, сохранять нечего", awaited);
            toast_text = fmt::format("Запись ждёт {}", awaited);
        }
        play_sound(false);
        show_toast(ToastKind::Warning, std::move(toast_text));
        set_status(*engine, std::move(status_text));
        return;
    }
    // Set before the thread starts; afterwards it could overwrite the result the thread reports.
    set_status_str(*engine, "Сохраняю…");
    // The game of the ring being saved, not of settings changed since its start.
    snap->app_name = app_display_name(snap->settings.window_exe);
    try {
        // The thread gets its own copy of the snapshot, whose shared_ptr keeps the engine alive
        // while detached, and the original stays usable in the handler below.
        std::thread(replay_save_thread, *snap).detach();
    } catch (const std::exception& e) {
        // Without a thread nobody else would report or lower the count, so both happen here.
        report_failure(*snap, e.what());
        end_save(*engine);
    }
}

std::expected<SavedFile, std::string> save_replay(Engine& engine, const std::filesystem::path& ring,
                                                  const Settings& settings, FileTime capture_start,
                                                  FileTime prev_mark, FileTime end) {
    // A live request made at T ends at T + 0.4 s, so this waits for a write at T + 1.0 s or later.
    // A ring stopped more than 2 s ago is read at once.
    if (engine.clocks.wall() < end + kNoWaitAfter) wait_for_ring_past(ring, end);
    // The times are built from this filtered list, so the indexes in the planned run fit both
    // vectors.
    const auto segments = drop_small_segments(list_ring_segments(ring));
    const auto times = segment_times(segments);
    // With a 60 s buffer and a previous save 20 s before the end, the replay is 20 s long.
    const FileTime start = replay_start(end, settings.buffer_secs, prev_mark);
    auto run = plan_run(times, capture_start, start, end);
    if (!run) {
        if (run.error() == RunRefusal::UnderSecond)
            return std::unexpected("с прошлого сохранения прошло меньше секунды");
        // An unreadable folder and an empty one both list as no segments; opening it again tells
        // them apart for the message.
        if (DIR* dir = opendir(ring.c_str())) {
            closedir(dir);
        } else {
            return std::unexpected(
                fmt::format("буфер {}: {}", path_text(ring), os_error_text(errno)));
        }
        return std::unexpected("с прошлого сохранения ничего не записано");
    }
    if (!engine.ffmpeg) return std::unexpected("ошибка ffmpeg");
    SaveJoin job;
    job.ffmpeg = *engine.ffmpeg;
    job.kind_dir = replays_dir(absolute_path(settings.out_dir));
    job.stamp = local_stamp(engine.clocks.wall());
    job.prefix = "replay_";
    job.no_name_text = "не удалось создать файл повтора";
    job.list_named_after_output = true;
    job.request.folder = absolute_path(ring);
    // run->last is inclusive. Bare file names are enough because request.folder holds the ring's
    // path.
    for (std::size_t i = run->first; i <= run->last; ++i)
        job.request.names.push_back(segments[i].path.filename().string());
    job.request.start_offset = run->start_offset;
    job.request.duration = run->duration;
    job.request.outpoint = run->outpoint;
    job.request.fps = settings.fps;
    job.request.three_tracks = three_tracks(settings);
    auto saved = run_save_join(std::move(job));
    if (!saved) return std::unexpected(saved.error());
    return SavedFile{*saved, saved_seconds(*run, times, start, end)};
}

// Failures returned and exceptions caught here end in the same report, and end_save follows either
// way. A std::exception leaving the thread body would terminate the process.
void replay_save_thread(ReplaySnapshot snapshot) {
    try {
        auto saved = save_replay(*snapshot.engine, snapshot.ring, snapshot.settings,
                                 snapshot.capture_start, snapshot.prev_mark, snapshot.end);
        if (saved) {
            // Written before a requested upload starts, so the file already has its meta by then.
            write_meta(saved->path, Meta{snapshot.app_name, {}, false});
            play_sound(true);
            show_toast(ToastKind::Success, fmt::format("Повтор сохранён\nДлительность: {}",
                                                       duration_text(saved->seconds)));
            if (snapshot.upload) start_upload_from_engine(saved->path, display_title(saved->path));
            set_status(*snapshot.engine, fmt::format("Сохранено: {}", path_text(saved->path)));
        } else {
            report_failure(snapshot, saved.error());
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "Сохранение повтора прервано: {}\n", e.what());
        report_failure(snapshot, e.what());
    }
    end_save(*snapshot.engine);
}

}  // namespace kestrava
