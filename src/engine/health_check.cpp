#include "engine/health_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/audio_sources.h"
#include "engine/black_frame_probe.h"
#include "engine/capture_lifecycle.h"
#include "engine/displays.h"
#include "engine/health_rules.h"
#include "engine/ring_segments.h"
#include "engine/window_list.h"
#include "platform/desktop_windows.h"

namespace kestrava {

namespace {

constexpr auto kErrorOutputGrace = std::chrono::milliseconds(200);

// The restarts made because a missing monitor came back; separate from the engine's
// own list so that they do not use up its allowance.
Guarded<std::vector<MonoTime>>& monitor_restart_times() {
    static Guarded<std::vector<MonoTime>> times;
    return times;
}

// What the check reads from the live capture under its lock.
struct LiveFacts {
    std::shared_ptr<Child> child;
    std::shared_ptr<ErrorOutput> stderr_text;
    std::filesystem::path ring;
    std::optional<std::string> out_device_name;
    bool mic_missing = false;
    std::optional<std::string> mic_device_id;
    std::optional<std::string> monitor_name;
    std::optional<MonitorRect> monitor_rect;
    bool monitor_hdr = false;
    bool monitor_fallback = false;
    bool hdr_skipped = false;
    std::uint32_t audio_kind = 0;
    std::uint32_t audio_pid = 0;
};

std::optional<LiveFacts> live_facts(Engine& engine) {
    auto capture = engine.capture.lock();
    if (!*capture) return std::nullopt;
    const CaptureSession& s = **capture;
    return LiveFacts{.child = s.child,
                     .stderr_text = s.stderr_text,
                     .ring = s.ring,
                     .out_device_name = s.out_device_name,
                     .mic_missing = s.mic_missing,
                     .mic_device_id = s.mic_device_id,
                     .monitor_name = s.monitor_name,
                     .monitor_rect = s.monitor_rect,
                     .monitor_hdr = s.monitor_hdr,
                     .monitor_fallback = s.monitor_fallback,
                     .hdr_skipped = s.hdr_skipped,
                     .audio_kind = s.audio_kind,
                     .audio_pid = s.audio_pid};
}

// A monitor capture whose monitor was removed or changed ends with that reason, as
// if FFmpeg had failed; whether it ended.
bool end_if_monitor_gone(Engine& engine, const LiveFacts& live) {
    if (!live.monitor_name || !live.monitor_rect) return false;
    const std::optional<std::string> text =
        monitor_gone_text(live.monitor_name, live.monitor_rect, enumerate_monitors());
    if (!text) return false;
    if (live.child) {
        live.child->kill();
        (void)live.child->wait();
    }
    // The reader may still hand over a line FFmpeg wrote before it was killed.
    live.stderr_text->wait_ended(kErrorOutputGrace);
    live.stderr_text->set_line(*text);
    (void)check_capture(engine);
    return true;
}

// Ends the live capture because its application has no window any more: its ring
// stays saveable and the engine waits for the application again.
void end_for_missing_window(Engine& engine, const std::string& window_exe) {
    std::optional<CaptureSession> session;
    {
        auto capture = engine.capture.lock();
        if (!*capture) return;
        session = std::move(*capture);
        capture->reset();
        keep_stopped_buffer(engine, *session);
    }
    if (session->child) {
        session->child->kill();
        (void)session->child->wait();
    }
    session.reset();
    purge_retired_rings(engine);
    if (!engine.stopped_by_user) engine.waiting_for.set(window_exe);
}

// The black-frame rule for a window capture of a full-screen game; whether it
// restarted the capture.
bool follow_black_frames(Engine& engine, const Settings& s, const LiveFacts& live,
                         const std::vector<std::uint32_t>& pids) {
    const auto skip = [&engine] {
        engine.black_frames = 0;
        return false;
    };
    if (!probe_considered(s.window_exe, engine.matched_exe.get(), engine.probed_ring.get(),
                          live.ring)) {
        return skip();
    }
    const std::optional<ActiveWindow> active = read_active_window();
    const bool ours =
        active && active->pid && std::find(pids.begin(), pids.end(), *active->pid) != pids.end();
    if (!ours || !active->full_screen) return skip();
    if (!engine.ffmpeg) return skip();
    // The segment FFmpeg has just opened is empty and, created within the same clock
    // tick as the previous one's last write, can sort before it: only segments with
    // data are considered.
    const std::optional<std::filesystem::path> segment =
        probed_segment(drop_small_segments(list_ring_segments(live.ring)));
    if (!segment) return skip();

    const std::optional<bool> black = probe_black_frame(*engine.ffmpeg, *segment);
    if (!black) return skip();
    if (!*black) {
        engine.probed_ring.set(live.ring);
        return skip();
    }
    const std::uint64_t previous = engine.black_frames.fetch_add(1);
    if (previous == 0) return false;
    engine.black_frames = 0;
    engine.matched_exe.set(s.window_exe);
    restart_capture(engine, true);
    return true;
}

}  // namespace

void health_check(Engine& engine) {
    // The streams of a capture that ended during this pass served its restart, if
    // one came; they are not kept past the pass.
    struct DropEndedStreams {
        Engine& engine;
        ~DropEndedStreams() { engine.ended_streams.set({}); }
    } drop_ended_streams{engine};

    // 1: the stopped ring's age.
    bool expired = false;
    {
        auto stopped = engine.stopped_buffer.lock();
        expired = *stopped &&
                  stopped_ring_expired((*stopped)->stopped_at, (*stopped)->settings.buffer_secs,
                                       engine.clocks.wall());
    }
    if (expired) discard_stopped_buffer(engine);

    // 2-3.
    if (engine.stopped_by_user) return;
    const Settings s = engine.settings.get();
    const bool app_sound = s.system_audio && !s.window_exe.empty() && s.audio_follows_video;
    const bool awaited = !engine.waiting_for.get().empty();

    // 4: FFmpeg still runs; 4a: its monitor is still there.
    bool alive = check_capture(engine).has_value();
    std::optional<LiveFacts> live;
    if (alive) {
        live = live_facts(engine);
        if (!live) alive = false;
    }
    if (alive && end_if_monitor_gone(engine, *live)) {
        alive = false;
        live.reset();
    }

    // 5: a failed capture is retried.
    if (!alive && !awaited && engine.capture_failed) {
        retry_failed_capture(engine);
        return;
    }

    // 6-7: the sound devices.
    SoundFacts sound;
    sound.alive = alive;
    sound.mic_mode = s.mic_mode;
    sound.mic_device = s.mic_device;
    sound.audio_fault = audio_fault.load(std::memory_order_relaxed);
    if (live) {
        sound.out_device_name = live->out_device_name;
        sound.mic_missing = live->mic_missing;
        sound.mic_device_id = live->mic_device_id;
    }
    if (sound.mic_missing) sound.mic_found_now = find_audio_device(s.mic_device).has_value();
    if (needs_default_input(sound)) sound.default_input = find_audio_device(std::string());
    if (needs_default_output(sound)) sound.default_output = default_output_key();
    if (sound_wants_restart(sound) && allow_restart(engine, engine.restart_times)) {
        restart_capture(engine, true);
        return;
    }

    // 8: the monitor's HDR mode changed (never on X11).
    if (live && hdr_changed(alive, live->monitor_name,
                            live->monitor_name && find_dxgi_output(*live->monitor_name),
                            live->monitor_hdr)) {
        engine.last_start.set(std::nullopt);
        engine.retry_done = false;
        restart_capture(engine, true);
        return;
    }

    // 9: the configured monitor is back.
    if (live && alive && live->monitor_fallback && s.window_exe.empty() &&
        monitor_back(alive, live->monitor_fallback, s.window_exe, enumerate_monitors().size(),
                     s.monitor) &&
        allow_restart(engine, monitor_restart_times())) {
        restart_capture(engine, true);
        return;
    }

    // 10: one more try of the HDR conversion.
    if (live && hdr_retry_due(alive, live->hdr_skipped, engine.retry_done, engine.last_start.get(),
                              engine.clocks.monotonic())) {
        engine.retry_done = true;
        restart_capture(engine, true);
        return;
    }

    // 11.
    if (s.window_exe.empty() && !awaited) return;

    // 12: the target window. A listing that failed says nothing about the window.
    std::vector<std::uint32_t> pids;
    if (!s.window_exe.empty()) {
        const std::optional<std::vector<WindowInfo>> wide = try_list_windows(true);
        if (!wide) return;
        pids = windows_of_exe(*wide, s.window_exe);
    }
    std::string matched = engine.matched_exe.get();
    const TargetStep step =
        target_step(s.window_exe, alive, pids, engine.target_missing, engine.black_frames, matched);
    if (pids.empty() && !s.window_exe.empty()) engine.matched_exe.set(std::move(matched));
    switch (step) {
        case TargetStep::Done:
            return;
        case TargetStep::RestartWaiting:
            restart_capture(engine, true);
            return;
        case TargetStep::EndCapture:
            end_for_missing_window(engine, s.window_exe);
            return;
        case TargetStep::CheckCapture: {
            // 13-14: the application restarted; a full-screen game recorded black.
            const bool gone = app_gone(app_sound, live->audio_kind, pids, live->audio_pid);
            if (follow_black_frames(engine, s, *live, pids)) return;
            if (gone) restart_capture(engine, true);
            return;
        }
        case TargetStep::WatchForApp:
            break;
    }

    // 15: the awaited application appeared.
    if (engine.waiting_for.get().empty() || alive) return;
    const std::optional<std::vector<WindowInfo>> strict = try_list_windows(false);
    if (!strict) return;
    const bool shown = std::any_of(strict->begin(), strict->end(), [&](const WindowInfo& w) {
        return ascii_iequals(w.exe, s.window_exe);
    });
    if (shown) restart_capture(engine, true);
}

}  // namespace kestrava
