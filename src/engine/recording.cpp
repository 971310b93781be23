/*
 * Copies the segments of the running capture's ring into a work folder and joins them into one
 * file after the stop. toggle_recording either requests the end or calls start_recording, which
 * claims the engine's recording slot, prepares the folder and starts recording_thread; that thread
 * runs run_recording, then cleans up, reports and frees the slot. Where both locks are needed, the
 * slot's is taken before the stop cell's. When a restart replaces the ring, the old thread
 * finishes its own file while a new recording can take over the slot.
 */
#include "engine/recording.h"

#include <dirent.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>
#include <vector>

#include "engine/capture_lifecycle.h"
#include "engine/capture_start.h"
#include "engine/engine_queries.h"
#include "engine/engine_status.h"
#include "engine/join_plans.h"
#include "engine/ring_segments.h"
#include "engine/save_join.h"
#include "engine/window_list.h"
#include "gallery/local_stamp.h"
#include "gallery/media_names.h"
#include "gallery/meta.h"
#include "notify/notify.h"
#include "platform/file_copy.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace kestrava {

namespace {

namespace fs = std::filesystem;

constexpr auto kPassPause = std::chrono::seconds(2);
constexpr auto kFollowLimit = std::chrono::seconds(6);
constexpr auto kFollowStep = std::chrono::milliseconds(250);
// recording_thread recognises these two outcomes by comparing the error text, so run_recording has
// to return them unchanged.
constexpr std::string_view kNothingRecorded = "ничего не записано";
constexpr std::string_view kUnderSecond = "запись короче секунды";

// A segment already copied: the time of the ring segment, with the name of the copy in the work
// folder rather than the ring's name.
struct Piece {
    FileTime mtime = 0;
    std::string name;
};

// The stop cell serves as the recording's identity: after a hand-over the slot can hold a
// different recording, whose cell is another object.
bool holds_cell(const std::optional<RecordingHandle>& slot, const std::shared_ptr<StopCell>& cell) {
    return slot && slot->stop == cell;
}

// A folder that cannot be read counts as having no entries.
std::size_t entry_count(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return ec ? 0 : n;
}

void remove_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

struct Followed {
    bool capture_live = false;
    FileTime capture_start = 0;
};

// Waits up to 6 s for the capture to come back, or for a reason to stop waiting.
Followed follow_capture(Engine& engine, StopCell& stop) {
    Followed seen;
    const auto deadline = std::chrono::steady_clock::now() + kFollowLimit;
    // Each round first takes and drops the lifecycle lock, so a holder of it finishes before the
    // capture is looked at. The capture is read before the reasons to stop are tested, so the
    // result describes the latest look, even at the deadline.
    while (true) {
        { std::lock_guard restart(engine.lifecycle); }
        {
            auto capture = engine.capture.lock();
            seen.capture_live = capture->has_value();
            if (*capture) seen.capture_start = (*capture)->start;
        }
        if (engine.stopped_by_user) break;
        if (!engine.waiting_for.lock()->empty()) break;
        if (seen.capture_live) break;
        if (stop.get()) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kFollowStep);
    }
    return seen;
}

}  // namespace

fs::path recording_work_folder(const fs::path& cache, const std::string& stamp, FileTime now) {
    // File times count 100 ns ticks, so 10'000 of them make a millisecond: 12'340'000 ticks after
    // the epoch are 1234 ms, which gives the suffix _234. A clock before 1970 gives _000.
    const FileTime since_epoch = now - kUnixEpochFileTime;
    const std::int64_t ms = since_epoch < 0 ? 0 : since_epoch / 10'000 % 1000;
    return cache / "record" / fmt::format("{}_{:03}", stamp, ms);
}

void toggle_recording(const std::shared_ptr<Engine>& engine) {
    {
        // The slot is locked in a scope of its own because start_recording locks it again.
        auto slot = engine->recording.lock();
        if (*slot && (*slot)->stop) {
            std::lock_guard cell((*slot)->stop->mutex);
            // The first request sets the end, and a later one finds it set and only warns. Holding
            // the cell's mutex over both test and assignment keeps run_recording from setting an
            // end in between.
            if (!(*slot)->stop->at) {
                (*slot)->stop->at = engine->clocks.wall() + kRecordingEndMargin;
                return;
            }
            play_sound(false);
            show_toast(ToastKind::Warning,
                       "Прошлая запись ещё сохраняется\nНовую можно начать после неё");
            return;
        }
    }
    start_recording(engine, engine->clocks.wall(), "Запись началась");
}

void toggle_recording_thread(std::shared_ptr<Engine> engine) {
    // An exception that left the thread body would terminate the whole program.
    try {
        toggle_recording(engine);
    } catch (const std::exception& e) {
        fmt::print(stderr, "Переключение записи прервано: {}\n", e.what());
    }
}

void start_recording(const std::shared_ptr<Engine>& engine, FileTime start,
                     const std::string& message) {
    auto cell = std::make_shared<StopCell>();
    {
        // The slot is claimed before the slower checks, so a second start meanwhile finds it
        // occupied and returns. The failure branches below clear it again; otherwise the next
        // start would be refused.
        auto slot = engine->recording.lock();
        if (*slot) return;
        *slot = RecordingHandle{std::nullopt, start, cell};
    }
    std::optional<Settings> settings = check_capture(*engine);
    if (!settings) {
        clear_recording(*engine);
        play_sound(false);
        show_toast(ToastKind::Warning, "Запись не идёт\nОбычную запись начать нельзя");
        return;
    }
    std::optional<fs::path> ring;
    FileTime ring_start = 0;
    {
        auto capture = engine->capture.lock();
        if (*capture) {
            ring = (*capture)->ring;
            ring_start = (*capture)->start;
        }
    }
    // The capture can end after check_capture has approved it; the claim is then dropped without a
    // message.
    if (!ring) {
        clear_recording(*engine);
        return;
    }
    {
        auto slot = engine->recording.lock();
        // The slot was unlocked during the checks, so the ring is entered only if the record is
        // still this recording's.
        if (holds_cell(*slot, cell)) (*slot)->ring = *ring;
    }
    // The folder and file are named after the present moment, not after `start`, which in a
    // hand-over is the new capture's start and lies earlier.
    const FileTime now = engine->clocks.wall();
    const std::string stamp = local_stamp(now);
    const fs::path out_dir = absolute_path(settings->out_dir);
    const fs::path work = recording_work_folder(cache_dir(out_dir), stamp, now);
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) {
        clear_recording(*engine);
        const std::string detail = os_error_text(ec.value());
        set_status_notify(
            *engine, "Запись не началась", detail,
            fmt::format("Не удалось начать запись: папка {}: {}", path_text(work), detail));
        return;
    }
    if (!message.empty()) {
        play_sound(true);
        show_toast(ToastKind::Info, message);
    }
    // The detached thread outlives this call, so it receives its own copies and a share of the
    // engine.
    RecordingInputs inputs{
        *ring,  *settings, work,       stamp, app_display_name(settings->window_exe),
        engine, cell,      ring_start, start};
    try {
        std::thread(recording_thread, std::move(inputs)).detach();
    } catch (const std::exception& e) {
        fmt::print(stderr, "Не удалось запустить поток записи: {}\n", e.what());
        std::abort();
    }
}

std::expected<SavedFile, std::string> run_recording(RecordingInputs& in, bool& handed_over) {
    Engine& engine = *in.engine;
    handed_over = false;
    std::vector<Piece> pieces;
    std::map<std::string, FileTime> copied;
    // The floor is carried from pass to pass and finally into plan_run, so the time bound learnt
    // from skipped segments is not lost.
    FileTime floor = in.ring_start;
    FileTime end = 0;
    while (true) {
        // A missing capture or one with another ring means that this ring gets no more segments:
        // the current pass becomes the last, with the present time as a provisional end.
        bool same_ring = false;
        {
            auto capture = engine.capture.lock();
            same_ring = *capture && same_path((*capture)->ring, in.ring);
        }
        bool stopping = false;
        if (same_ring) {
            if (auto at = in.stop->get()) {
                stopping = true;
                end = *at;
                // The wait comes before the listing, so segments finished during it are part of
                // the last pass.
                wait_for_ring_past(in.ring, end);
            }
        } else {
            stopping = true;
            end = engine.clocks.wall();
        }
        const auto segments = drop_small_segments(list_ring_segments(in.ring));
        std::vector<SegmentVersion> files;
        // Built index for index from `segments`, so the plan's indices fit both lists.
        for (const auto& s : segments) files.push_back({s.mtime, s.path.filename().string()});
        const auto plan = plan_copy_pass(
            files, stopping, in.start, end, floor,
            pieces.empty() ? std::nullopt : std::optional<FileTime>(pieces.back().mtime), copied);
        floor = plan.floor;
        bool complete = true;
        for (std::size_t i : plan.to_copy) {
            const SegmentVersion& f = files[i];
            // Copies get running numbers of their own, so a ring name used again cannot overwrite
            // an earlier piece. With 12 pieces held, the next is 000012 plus the extension; the
            // leading zeros let recovery restore the order by sorting names.
            std::string name = fmt::format("{:06}.{}", pieces.size(), name_extension(f.name));
            // A piece is noted only after its copy succeeded. In a running pass the loop just goes
            // on to the next pass; in the last one, `complete` shortens the end below.
            if (!copy_to_new_file(segments[i].path, in.work / name)) {
                complete = false;
                break;
            }
            pieces.push_back({f.mtime, name});
            copied[f.name] = f.mtime;
        }
        if (!stopping) {
            std::this_thread::sleep_for(kPassPause);
            continue;
        }
        if (!same_ring) {
            // This can take seconds, so it runs before the slot is locked. The decision then made
            // under both locks has three outcomes: a stop already requested stands, a live capture
            // takes the recording over, or the recording ends here.
            Followed seen = follow_capture(engine, *in.stop);
            bool hand_over = false;
            bool warn = false;
            {
                auto slot = engine.recording.lock();
                if (holds_cell(*slot, in.stop)) {
                    std::lock_guard cell(in.stop->mutex);
                    // Read directly, since get() would lock the mutex already held here.
                    if (in.stop->at) {
                        // The user asked to stop meanwhile.
                    } else if (seen.capture_live && !engine.stopped_by_user) {
                        // The save is counted before the slot is emptied, because from then on the
                        // slot no longer stands for this recording. recording_thread takes the
                        // count back.
                        engine.saves_in_flight.fetch_add(1);
                        slot->reset();
                        handed_over = true;
                        hand_over = true;
                    } else {
                        // With an end set, a further toggle warns instead of setting another end,
                        // and recording_elapsed stops growing.
                        in.stop->at = engine.clocks.wall();
                        warn = !engine.stopped_by_user;
                    }
                }
            }
            // Called after both locks are released, since start_recording takes the slot lock
            // itself.
            if (hand_over) start_recording(in.engine, seen.capture_start, "");
            if (warn) notify(ToastKind::Warning, "Обычная запись прервана\nЗаписанное сохраняется");
            // The provisional end is when the loss was noticed, which can be after the last
            // material. With the last piece at 61 s and the loss noticed at 63 s, the end becomes
            // 61 s.
            if (complete && !pieces.empty()) end = pieces.back().mtime;
        }
        if (!complete) {
            play_sound(false);
            show_toast(
                ToastKind::Warning,
                "Конец записи не сохранён\nНе удалось скопировать последние куски из буфера");
            // Taking the earlier time keeps a requested end that lies before the last copied
            // piece.
            if (!pieces.empty()) end = std::min(end, pieces.back().mtime);
        }
        break;
    }

    std::vector<FileTime> times;
    // Same order as `pieces`, so the run's first and last indices select the names to join.
    for (const auto& p : pieces) times.push_back(p.mtime);
    auto run = plan_run(times, floor, in.start, end);
    if (!run) {
        return std::unexpected(
            std::string(run.error() == RunRefusal::NothingNew ? kNothingRecorded : kUnderSecond));
    }
    if (!engine.ffmpeg) return std::unexpected("ошибка ffmpeg");
    SaveJoin job;
    job.ffmpeg = *engine.ffmpeg;
    job.kind_dir = recordings_dir(absolute_path(in.settings.out_dir));
    job.stamp = in.stamp;
    job.prefix = "record_";
    job.no_name_text = "не удалось создать файл записи";
    job.request.folder = in.work;
    for (std::size_t i = run->first; i <= run->last; ++i)
        job.request.names.push_back(pieces[i].name);
    job.request.start_offset = run->start_offset;
    job.request.duration = run->duration;
    job.request.outpoint = run->outpoint;
    job.request.fps = in.settings.fps;
    job.request.three_tracks = in.settings.system_audio && in.settings.mic_mode != MicMode::Off;
    job.request.list_path = in.work / "list.txt";
    auto saved = run_save_join(std::move(job));
    if (!saved) return std::unexpected(saved.error());
    return SavedFile{*saved, run->duration};
}

void recording_thread(RecordingInputs inputs) {
    Engine& engine = *inputs.engine;
    bool handed_over = false;
    std::expected<SavedFile, std::string> result = std::unexpected(std::string());
    try {
        result = run_recording(inputs, handed_over);
    } catch (const std::exception& e) {
        fmt::print(stderr, "Обычная запись прервана: {}\n", e.what());
        result = std::unexpected(std::string(e.what()));
    }
    if (result) {
        remove_folder(inputs.work);
    } else if (result.error() == kNothingRecorded) {
        remove_folder(inputs.work);
    } else if (result.error() == kUnderSecond && entry_count(inputs.work) < 3) {
        // A recording under a second with at most two entries is discarded; with three or more the
        // folder is kept and named in the error.
        remove_folder(inputs.work);
    } else if (entry_count(inputs.work) > 0) {
        // The added text also makes the error differ from the two constants, so a kept folder is
        // reported even where the plain outcome would stay silent.
        result = std::unexpected(
            fmt::format("{}; куски записи остались в {}", result.error(), path_text(inputs.work)));
    }
    if (result) {
        write_meta(result->path, Meta{inputs.app, {}, false});
        play_sound(true);
        show_toast(ToastKind::Success, fmt::format("Запись сохранена\nДлительность: {}",
                                                   duration_text(result->seconds)));
        set_status(engine, fmt::format("Запись сохранена: {}", path_text(result->path)));
    } else {
        const bool quiet_kind =
            result.error() == kNothingRecorded || result.error() == kUnderSecond;
        // An empty or very short result goes unreported when the recording began with its capture,
        // as after a hand-over, or when the user stopped the capture.
        const bool quiet =
            quiet_kind && (inputs.start == inputs.ring_start || engine.stopped_by_user);
        if (!quiet) {
            set_status_notify(engine, "Запись не сохранена", result.error(),
                              fmt::format("Запись не сохранена: {}", result.error()));
        }
    }
    if (handed_over) {
        // The old ring is retired only now that its segments have been read, and before the count
        // falls.
        engine.retired_rings.lock()->push_back(inputs.ring);
        engine.saves_in_flight.fetch_sub(1);
    }
    {
        // Declared outside the locked scope, so the handle is destroyed after the slot is
        // unlocked. After a hand-over the slot belongs to the successor and stays untouched.
        std::optional<RecordingHandle> released;
        {
            auto slot = engine.recording.lock();
            if (holds_cell(*slot, inputs.stop)) slot->swap(released);
        }
    }
    // Comes last, when neither the slot nor the count stands for this recording any more.
    purge_retired_rings(engine);
}

std::optional<double> recording_elapsed(const Engine& engine) {
    auto slot = engine.recording.lock();
    if (!*slot) return std::nullopt;
    const std::optional<FileTime> stop =
        (*slot)->stop ? (*slot)->stop->get() : std::optional<FileTime>();
    // A requested end lies 0.4 s past the request: stopping 10 s in shows 10.4 s at once and stays
    // there. A clock set back before the start gives 0.
    const FileTime end = stop ? *stop : engine.clocks.wall();
    const FileTime start = (*slot)->start;
    return end < start ? 0.0 : ticks_to_seconds(end - start);
}

}  // namespace kestrava
