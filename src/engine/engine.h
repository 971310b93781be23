// The recording engine's record: one per process, shared by every thread through
// std::shared_ptr. Each field group has a lock of its own (Guarded), held only to
// read, copy or replace the group, never across disk, process or device work.
// Where two are held at once the order is: lifecycle, capture, stopped_buffer,
// retired_rings. Counters are atomics; flags are atomic booleans read and
// written with relaxed ordering.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/capture_session.h"
#include "engine/engine_clocks.h"
#include "engine/monitor.h"
#include "engine/recording_handle.h"
#include "engine/settings.h"
#include "engine/settings_load.h"
#include "platform/guarded.h"
#include "platform/held_inputs.h"
#include "platform/wake_event.h"

namespace kestrava {

struct Engine;

// What the engine asks of the system besides the clocks, and the waits it makes;
// real by default, replaceable so that tests take seconds and choose the answers.
struct EngineProbes {
    // Free bytes of a folder's volume; none when they cannot be read.
    std::function<std::optional<std::uint64_t>(std::string_view)> free_space;
    // How long the encoder check waits before it tries a refused encoder again.
    std::chrono::milliseconds encoder_recheck_pause{20000};
    // Called by a capture restart right after a successful start, before it looks
    // at the user's stop again; empty: nothing.
    std::function<void(Engine&)> after_start;

    EngineProbes();
};

struct Engine {
    Engine(std::filesystem::path config_file, std::optional<std::filesystem::path> ffmpeg_path,
           LoadedSettings loaded, EngineClocks engine_clocks = {}, EngineProbes engine_probes = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Fixed at construction.
    const std::filesystem::path config_path;            // config.json in the data folder
    const std::optional<std::filesystem::path> ffmpeg;  // absent when none was found
    // Push-to-talk key held; written by the hotkey thread, read by the audio pump.
    const std::shared_ptr<std::atomic<bool>> ptt_down;
    // Wakes the hotkey thread: written on a change of the suspension, the settings
    // (wake_hotkeys) or the stop.
    const std::shared_ptr<WakeEvent> hotkey_wake;
    const EngineClocks clocks;
    const EngineProbes probes;

    // Each behind its own lock.
    Guarded<Settings> settings;        // the settings in force
    Guarded<std::string> status;       // the one-line status notice
    Guarded<std::string> waiting_for;  // executable awaited; empty = not waiting
    Guarded<std::optional<std::vector<std::string>>> encoders;  // absent until checked
    Guarded<std::vector<Monitor>> monitors;                     // last known outputs
    // When a start last had to repeat without the HDR conversion and succeeded.
    Guarded<std::optional<MonoTime>> last_start;
    Guarded<std::optional<CaptureSession>> capture;  // the live capture
    Guarded<std::string> matched_exe;                // target whose window capture came out black
    Guarded<std::string> mic_notice;                 // key of the last announced microphone problem
    Guarded<std::vector<std::filesystem::path>> retired_rings;  // waiting for deletion
    Guarded<std::optional<StoppedBuffer>> stopped_buffer;
    Guarded<std::vector<MonoTime>> restart_times;  // automatic restarts of the last 300 s
    Guarded<std::optional<MonoTime>> resume_at;    // when the resume was reported
    Guarded<std::optional<RecordingHandle>> recording;
    Guarded<std::optional<std::filesystem::path>> probed_ring;  // found not black
    std::mutex lifecycle;  // serialises capture restarts and the suspend handler
    // When the full-disk warning was last shown; absent until then.
    Guarded<std::optional<MonoTime>> last_disk_warning;
    // The keys and buttons held, as the hotkey thread last saw them (for the hotkey
    // capture of the settings window).
    Guarded<HeldInputs> held_inputs;
    // The last reason a capture ended or failed to start.
    Guarded<std::string> last_failure;
    // The sound streams of a capture that ended by itself, kept open for the restart
    // that may follow (see restart_capture); the health check drops them after its pass.
    Guarded<std::vector<AudioStream>> ended_streams;

    // Counters.
    std::atomic<std::uint64_t> failure_count{0};  // FFmpeg exits since the last good run
    std::atomic<std::uint64_t> saves_in_flight{0};
    std::atomic<std::uint64_t> black_frames{0};    // consecutive black probes
    std::atomic<std::uint64_t> target_missing{0};  // consecutive checks without the window

    // Flags.
    std::atomic<bool> settings_busy{false};  // config.json unusable at start: saves refused
    std::atomic<bool> retry_done{false};
    WakingFlag hotkeys_suspended{hotkey_wake};
    WakingFlag hotkeys_stop{hotkey_wake};  // ends the hotkey thread
    std::atomic<bool> stopped_by_user{false};
    std::atomic<bool> capture_failed{false};
    std::atomic<bool> resume_pending{false};
    // The encoder check runs and has not yet decided the encoder: failed starts
    // meanwhile are not held against the restart throttle.
    std::atomic<bool> encoder_check_pending{false};
    // A restart of the failed capture was refused and the user has been told.
    std::atomic<bool> restart_refused{false};
};

// What building the engine reads from the process; tests pass their own.
struct EngineOptions {
    std::filesystem::path config_path;  // <data folder>/config.json
    std::filesystem::path exe_dir;      // where FFmpeg is looked for first
    std::string path_env;               // $PATH, empty when unset
    EngineClocks clocks;                // real clocks by default
    EngineProbes probes;                // real answers by default
    // Enumerate the monitors at construction and start the engine's threads (the
    // encoder check, the hotkeys, the watchdog and the sleep listener). The program sets
    // it; tests that want a quiet engine leave it off.
    bool live = false;
};

// The data folder (created when missing) with config.json, the executable's
// folder, $PATH, and a live engine.
EngineOptions engine_options_from_process();

// Loads the settings (announcing a damaged or busy file), finds FFmpeg, sets the
// process-wide sound and toast switches from the settings and builds the engine;
// a live engine also enumerates the monitors and starts the encoder check. The
// capture is not started here.
std::shared_ptr<Engine> new_engine(EngineOptions options);
std::shared_ptr<Engine> new_engine();

}  // namespace kestrava
