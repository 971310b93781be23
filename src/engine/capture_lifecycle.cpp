/*
 * Takes a capture from its start through failure or stop to its replacement. check_capture notices
 * an exited FFmpeg, moves its session out of engine.capture, parks the ring in
 * engine.stopped_buffer and either names the program to wait for or sets the failure flag;
 * restart_capture closes what is live, spawns a successor and publishes it. Replaced rings go to
 * engine.retired_rings, and purge_retired_rings hands them to a background deletion once nothing
 * uses them. stop_capture does not wait for the lifecycle lock, so restart_capture reads
 * engine.stopped_by_user again after its slow steps.
 */
#include "engine/capture_lifecycle.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/capture_start.h"
#include "engine/engine_queries.h"
#include "engine/engine_status.h"
#include "engine/waiting_for_app.h"
#include "engine/window_list.h"
#include "gallery/local_stamp.h"
#include "platform/file_time.h"

namespace kestrava {

namespace fs = std::filesystem;

namespace {

// After a plain start has replaced a failed HDR one, restart_capture withholds the conversion this
// long.
constexpr auto kHdrRetryAfter = std::chrono::seconds(600);
constexpr auto kDiskWarningEvery = std::chrono::seconds(600);
constexpr FileTime kGoodRunTicks = 60 * kFileTimeTicksPerSecond;
constexpr auto kErrorOutputGrace = std::chrono::milliseconds(200);

// Kills FFmpeg and waits for it; failures are ignored (it may have ended already).
void end_process(const CaptureSession& session) {
    if (!session.child) return;
    session.child->kill();
    (void)session.child->wait();
}

// Only queues the folder; nothing is deleted until purge_retired_rings finds it unused.
void retire(Engine& engine, fs::path ring) {
    engine.retired_rings.lock()->push_back(std::move(ring));
}

// The sound streams of the capture that is about to be replaced (the live one, or
// one that just ended by itself). They stay open until the new capture's streams
// run: while a low-latency stream reads a sink's monitor the sound server renders
// that sink in small blocks, but a sink left without one goes back to rendering up
// to two seconds ahead, and a monitor stream opened then gets nothing until that
// has played: the new capture would start with as long a silence.
std::vector<AudioStream> streams_to_hold(Engine& engine) {
    std::vector<AudioStream> held = engine.ended_streams.exchange({});
    auto capture = engine.capture.lock();
    if (*capture) {
        held.insert(held.end(), (*capture)->audio_streams.begin(), (*capture)->audio_streams.end());
    }
    return held;
}

bool ended(const CaptureSession& session) {
    if (!session.child) return false;
    // A failed status query counts as still running, so only a confirmed exit ends the session.
    const auto state = session.child->try_wait();
    return state && state->has_value();
}

}  // namespace

bool disk_full(std::optional<std::uint64_t> free_bytes, std::string_view last_line) {
    if (!free_bytes) return false;
    if (*free_bytes < kDiskLowBytes) return true;
    // With 1 GiB free the text decides: a no-space line means full, a different line does not.
    // With 3 GiB free even that line is not enough.
    const bool says_full = last_line.find("No space left") != std::string_view::npos ||
                           last_line.find("Нет места") != std::string_view::npos;
    return says_full && *free_bytes < kDiskFullMessageBytes;
}

bool allow_restart(Guarded<std::vector<MonoTime>>& restarts, MonoTime now) {
    return restart_budget(*restarts.lock(), now, true).allowed;
}

bool allow_restart(Engine& engine, Guarded<std::vector<MonoTime>>& restarts) {
    return allow_restart(restarts, engine.clocks.monotonic());
}

void retry_failed_capture(Engine& engine) {
    const MonoTime now = engine.clocks.monotonic();
    const bool counted = !engine.encoder_check_pending;
    const RestartAnswer answer = restart_budget(*engine.restart_times.lock(), now, counted);
    if (answer.allowed) {
        engine.restart_refused = false;
        restart_capture(engine, true);
        return;
    }
    // exchange returns the old flag: the first refusal passes and later ones stop here, which
    // keeps repeated calls from notifying each time.
    if (engine.restart_refused.exchange(true) || !answer.next_try) return;
    const std::tm at = local_time(next_try_wall_time(*answer.next_try, now, engine.clocks.wall()));
    set_status_notify(engine, "Запись остановлена", refusal_detail(at),
                      refusal_status(at, engine.last_failure.get()));
}

std::string mic_notice_key(bool mic_missing, std::string_view mic_problem) {
    if (mic_missing) return "нет";
    return std::string(mic_problem);
}

void close_capture(Engine& engine) {
    // The session leaves engine.capture before the kill, so check_capture on another thread cannot
    // take the deliberate end for a failure.
    std::optional<CaptureSession> session = engine.capture.exchange(std::nullopt);
    if (!session) return;
    end_process(*session);
    retire(engine, session->ring);
    purge_retired_rings(engine);
}

void stop_capture(Engine& engine) {
    // Set before the capture is closed: a restart already under way then sees the stop and ends
    // its own new process, which is not yet in engine.capture.
    engine.stopped_by_user = true;
    engine.capture_failed = false;
    engine.waiting_for.set(std::string());
    close_capture(engine);
}

void toggle_capture(Engine& engine) {
    if (engine_active(engine)) {
        stop_capture(engine);
    } else {
        restart_capture(engine, false);
    }
}

// Only retires the older ring and leaves the purge to the caller: check_capture calls this with
// engine.capture locked, and purge_retired_rings takes that lock itself.
void keep_stopped_buffer(Engine& engine, const CaptureSession& session) {
    StoppedBuffer kept{.ring = session.ring,
                       .settings = session.settings,
                       .start = session.start,
                       .last_save = session.last_save,
                       .stopped_at = engine.clocks.wall()};
    std::optional<StoppedBuffer> older = engine.stopped_buffer.exchange(std::move(kept));
    if (older) retire(engine, std::move(older->ring));
}

void discard_stopped_buffer(Engine& engine) {
    std::optional<StoppedBuffer> stopped = engine.stopped_buffer.exchange(std::nullopt);
    if (!stopped) return;
    retire(engine, std::move(stopped->ring));
    purge_retired_rings(engine);
}

void purge_retired_rings(Engine& engine) {
    // A save may still be reading a retired ring. The list is left as it is, so a later purge can
    // delete them.
    if (engine.saves_in_flight.load() != 0) return;
    std::vector<fs::path> in_use;
    {
        auto capture = engine.capture.lock();
        if (*capture) in_use.push_back((*capture)->ring);
    }
    {
        auto stopped = engine.stopped_buffer.lock();
        if (*stopped) in_use.push_back((*stopped)->ring);
    }
    {
        auto recording = engine.recording.lock();
        if (*recording && (*recording)->ring) in_use.push_back(*(*recording)->ring);
    }
    std::vector<fs::path> leaving;
    {
        auto retired = engine.retired_rings.lock();
        std::vector<fs::path> staying;
        for (fs::path& ring : *retired) {
            const bool used = std::any_of(in_use.begin(), in_use.end(),
                                          [&](const fs::path& p) { return same_path(p, ring); });
            (used ? staying : leaving).push_back(std::move(ring));
        }
        *retired = std::move(staying);
    }
    delete_in_background(std::move(leaving));
}

std::optional<Settings> check_capture(Engine& engine) {
    std::optional<CaptureSession> session;
    {
        auto capture = engine.capture.lock();
        if (!*capture) return std::nullopt;
        if (!ended(**capture)) {
            if (engine.clocks.wall() - (*capture)->start > kGoodRunTicks) {
                engine.failure_count = 0;
            }
            return (*capture)->settings;
        }
        session = std::move(*capture);
        // A moved-from optional still holds a value, so without the reset the dead session would
        // keep looking live.
        capture->reset();
        // Done under the capture lock, so a thread that finds no live capture already finds its
        // ring in stopped_buffer.
        keep_stopped_buffer(engine, *session);
    }
    // Kept for streams_to_hold in the next start. After a user stop no automatic start follows, so
    // they go with the local session.
    if (!engine.stopped_by_user) engine.ended_streams.set(std::move(session->audio_streams));
    purge_retired_rings(engine);

    // The exit can be seen before the reader has taken the last line.
    session->stderr_text->wait_ended(kErrorOutputGrace);
    const std::string last_line = session->stderr_text->last_line();
    const std::string& window_exe = session->settings.window_exe;

    bool target_gone = false;
    // For a window capture, the end of FFmpeg is no failure when no window of the program is left:
    // the engine waits for it without a warning or a count.
    if (!window_exe.empty()) {
        const std::vector<WindowInfo> windows = list_windows(true);
        target_gone = std::none_of(windows.begin(), windows.end(), [&](const WindowInfo& w) {
            return ascii_iequals(w.exe, window_exe);
        });
    }
    if (target_gone) {
        if (!engine.stopped_by_user) engine.waiting_for.set(window_exe);
        return std::nullopt;
    }

    const bool full = disk_full(engine.probes.free_space(session->ring.native()), last_line);
    if (full) discard_stopped_buffer(engine);
    if (engine.stopped_by_user) return std::nullopt;
    set_status(engine, fmt::format("Запись остановилась: {}", last_line));
    engine.last_failure.set(last_line);
    // fetch_add returns the count before this failure: 0 announces a restart, while 1 or more
    // skips that toast until a run of over 60 s resets the count.
    const std::uint64_t previous = engine.failure_count.fetch_add(1);
    bool warn_disk = false;
    if (full) {
        const MonoTime now = engine.clocks.monotonic();
        auto last = engine.last_disk_warning.lock();
        if (!*last || now - **last > kDiskWarningEvery) {
            *last = now;
            warn_disk = true;
        }
    }
    if (warn_disk) {
        notify(ToastKind::Warning, "Мало места на диске\nОсвободите место для записи");
    } else if (previous == 0) {
        notify(ToastKind::Warning, "Запись остановилась\nПробую запустить снова");
    }
    engine.capture_failed = true;
    return std::nullopt;
}

void restart_capture(Engine& engine, bool automatic) {
    std::lock_guard lifecycle(engine.lifecycle);
    engine.target_missing = 0;
    if (!automatic) {
        engine.restart_refused = false;
        // Forgets the last fallback, so a manual start may try the HDR conversion at once.
        engine.last_start.set(std::nullopt);
        engine.retry_done = false;
        engine.capture_failed = false;
        engine.mic_notice.set(std::string());
        engine.stopped_by_user = false;
    } else if (engine.stopped_by_user) {
        return;
    }

    // Taken before close_capture drops the session; the local list lives until this function
    // returns, past the start of the new streams.
    const std::vector<AudioStream> held = streams_to_hold(engine);
    close_capture(engine);
    const std::optional<std::string> awaited = waiting_for_app(engine);
    if (engine.stopped_by_user) return;
    engine.waiting_for.set(awaited.value_or(std::string()));
    if (awaited) {
        engine.capture_failed = false;
        set_status(engine, std::string());
        return;
    }

    bool hdr_allowed = true;
    // For example, 300 s after a fallback HDR stays off; after 601 s it is tried again.
    if (const std::optional<MonoTime> last = engine.last_start.get()) {
        hdr_allowed = engine.clocks.monotonic() - *last > kHdrRetryAfter;
    }

    std::expected<CaptureSession, std::string> started = spawn_capture(engine, hdr_allowed);
    if (!started) {
        // The program may have closed since the check above; then the failed start becomes a wait
        // rather than an error.
        if (const std::optional<std::string> again = waiting_for_app(engine)) {
            if (!engine.stopped_by_user) {
                engine.capture_failed = false;
                engine.waiting_for.set(*again);
            }
            return;
        }
        engine.last_failure.set(started.error());
        set_status_notify(engine, "Запись не запустилась", started.error(), started.error());
        engine.capture_failed = automatic;
        return;
    }
    CaptureSession& session = *started;

    if (engine.probes.after_start) engine.probes.after_start(engine);
    if (engine.stopped_by_user) {
        // The user stopped while this start ran: undo it.
        end_process(session);
        std::error_code ec;
        fs::remove_all(session.ring, ec);
        return;
    }
    if (!session.hdr_skipped) engine.retry_done = false;

    const std::string key = mic_notice_key(session.mic_missing, session.mic_problem);
    // Comparing with the last key keeps repeated restarts with the same fault quiet. A working
    // microphone stores an empty key, so the same fault is announced again later.
    if (key != engine.mic_notice.get()) {
        if (session.mic_missing) {
            notify(ToastKind::Warning, "Микрофон не найден\nЗапись идёт без голоса");
        } else if (!session.mic_problem.empty()) {
            notify(ToastKind::Warning, "Микрофон не открылся\nЗапись идёт без голоса");
        }
        engine.mic_notice.set(key);
    }
    std::string status_text;
    if (!session.mic_problem.empty()) {
        status_text = fmt::format("Микрофон не открылся: {}", session.mic_problem);
    }

    // session refers into started and is moved from here, so the notice and the status text above
    // are built first.
    std::optional<CaptureSession> replaced = engine.capture.exchange(std::move(session));
    if (replaced) {
        end_process(*replaced);
        retire(engine, replaced->ring);
        purge_retired_rings(engine);
    }
    // Only now is the old ring given up: the failed starts above return earlier and leave it
    // available for a replay.
    discard_stopped_buffer(engine);
    set_status(engine, std::move(status_text));
    engine.capture_failed = false;
}

}  // namespace kestrava
