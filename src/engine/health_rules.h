// The decisions of the capture's periodic health check, free of any I/O: the
// ageing of a stopped ring, the sound-device rules, the HDR rules, the monitor
// rules, the target window's counting, the application restart, the gates of the
// black-frame probe and its verdict. The check in health_check.cpp gathers the facts
// and acts on these answers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/capture_session.h"
#include "engine/engine_clocks.h"
#include "engine/monitor.h"
#include "engine/ring_segments.h"
#include "engine/settings.h"
#include "platform/file_time.h"

namespace kestrava {

// Whether a stopped ring has outlived its buffer: `now` strictly later than
// `stopped_at` plus `buffer_secs` seconds (computed in 64 bits).
bool stopped_ring_expired(FileTime stopped_at, std::uint32_t buffer_secs, FileTime now);

// The sound facts of one check. Lookups the rules do not need may stay empty.
struct SoundFacts {
    bool alive = false;
    MicMode mic_mode = MicMode::Off;
    std::string mic_device;                      // the setting; empty: the default input
    std::optional<std::string> mic_device_id;    // the live capture's microphone key
    bool mic_missing = false;                    // the live capture found no microphone
    bool mic_found_now = false;                  // the configured microphone answers now
    std::optional<std::string> default_input;    // key of the default input, when it is one
    bool audio_fault = false;                    // a sound source broke
    std::optional<std::string> out_device_name;  // the live capture's output key
    std::optional<std::string> default_output;   // key of the default output, when readable
};

// Whether the default input should be looked up: the microphone is on, recorded
// from the default input, and the capture knows its key.
bool needs_default_input(const SoundFacts& facts);
// Whether the default output should be looked up.
bool needs_default_output(const SoundFacts& facts);

// Whether the sound devices call for a (limited) restart. The input rules come
// first: when one of them holds, the answer is whether the capture is alive and the
// output rule is not looked at.
bool sound_wants_restart(const SoundFacts& facts);

// The monitor's HDR mode differs from the one the capture started with.
bool hdr_changed(bool alive, const std::optional<std::string>& monitor_name, bool hdr_now,
                 bool monitor_hdr);

// The one retry with the HDR conversion after it was skipped: due when the last
// start is unknown or more than 600 s old; an instant in the future is not old.
bool hdr_retry_due(bool alive, bool hdr_skipped, bool retry_done,
                   std::optional<MonoTime> last_start, MonoTime now);

// A capture that fell back to another monitor, of the whole screen, whose
// configured monitor exists again.
bool monitor_back(bool alive, bool monitor_fallback, std::string_view window_exe,
                  std::size_t monitor_count, std::uint32_t configured_monitor);

// Why a monitor capture no longer shows its monitor: "монитор {name} отключён" when
// no monitor has its name, "монитор {name} изменён" when that monitor has another
// rectangle; nothing when it is unchanged, the list is empty (it could not be read)
// or the capture is not of a monitor.
std::optional<std::string> monitor_gone_text(const std::optional<std::string>& monitor_name,
                                             const std::optional<MonitorRect>& monitor_rect,
                                             const std::vector<Monitor>& monitors);

// What the target-window step decided.
enum class TargetStep {
    Done,            // nothing more in this check
    RestartWaiting,  // no target any more and no capture: start it
    EndCapture,      // the window is gone for the second check running
    CheckCapture,    // the window is there (or missed once) and the capture runs
    WatchForApp,     // no capture: look whether the awaited application appeared
};

// The target-window step with the window list's pids of `window_exe`. Updates the
// counters: `target_missing` counts consecutive misses (and is 0 otherwise),
// `black_frames` is reset when the target is no window, `matched_exe` is cleared on
// every miss.
TargetStep target_step(std::string_view window_exe, bool alive,
                       const std::vector<std::uint32_t>& pids,
                       std::atomic<std::uint64_t>& target_missing,
                       std::atomic<std::uint64_t>& black_frames, std::string& matched_exe);

// The application whose sound is captured has no window any more while windows of
// its program exist: it was started again.
bool app_gone(bool app_sound, std::uint32_t audio_kind, const std::vector<std::uint32_t>& pids,
              std::uint32_t audio_pid);

// Whether the black-frame probe is considered for this capture: a target program,
// not already switched to monitor capture, and a ring not already found not black.
bool probe_considered(std::string_view window_exe, std::string_view matched_exe,
                      const std::optional<std::filesystem::path>& probed_ring,
                      const std::filesystem::path& ring);

// The segment to probe: the second newest of the ring's list; none with fewer
// than two.
std::optional<std::filesystem::path> probed_segment(const std::vector<RingSegment>& segments);

// The probe's verdict from its output: exactly 144 bytes give black when their sum
// is below 3456 (a mean below 24), else not black; anything else gives none.
std::optional<bool> black_verdict(std::string_view bytes);

}  // namespace kestrava
