/*
 * Nothing here does I/O or keeps state of its own: what must survive from one check to the next is
 * held by the caller and passed back in, such as the miss counter that target_step writes through
 * a reference. Facts that could not be read arrive as empty optionals or empty lists and lead to
 * no restart. The needs_default_ functions tell which device lookups matter, and
 * sound_wants_restart applies them again, so both sides agree. For the black-frame probe,
 * probe_considered decides whether to look, probed_segment picks the file and black_verdict judges
 * the bytes read from it.
 */
#include "engine/health_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "engine/capture_start.h"

namespace kestrava {

namespace {

constexpr auto kHdrRetryAfter = std::chrono::seconds(600);
constexpr std::size_t kProbeBytes = 144;
constexpr std::uint64_t kBlackSumBelow = 3456;  // a mean luma of 24

}  // namespace

bool stopped_ring_expired(FileTime stopped_at, std::uint32_t buffer_secs, FileTime now) {
    // Both operands are widened before multiplying, so a long buffer cannot overflow 32 bits. With
    // a 60 s buffer, a ring stopped exactly 60 s ago is kept; one tick later it has expired.
    const std::int64_t limit = static_cast<std::int64_t>(stopped_at) +
                               static_cast<std::int64_t>(buffer_secs) * kFileTimeTicksPerSecond;
    return static_cast<std::int64_t>(now) > limit;
}

bool needs_default_input(const SoundFacts& facts) {
    return facts.mic_mode != MicMode::Off && facts.mic_device_id.has_value() &&
           facts.mic_device.empty();
}

bool needs_default_output(const SoundFacts& facts) {
    return facts.alive && facts.out_device_name.has_value();
}

bool sound_wants_restart(const SoundFacts& facts) {
    const bool mic_back = facts.mic_missing && facts.mic_found_now;
    // A default input that could not be read counts as unchanged, so a failed lookup does not
    // restart the capture.
    const bool default_mic_changed = needs_default_input(facts) &&
                                     facts.default_input.has_value() &&
                                     *facts.default_input != *facts.mic_device_id;
    if (default_mic_changed || mic_back || facts.audio_fault) return facts.alive;
    return needs_default_output(facts) && facts.default_output.has_value() &&
           *facts.default_output != *facts.out_device_name;
}

bool hdr_changed(bool alive, const std::optional<std::string>& monitor_name, bool hdr_now,
                 bool monitor_hdr) {
    return alive && monitor_name.has_value() && hdr_now != monitor_hdr;
}

bool hdr_retry_due(bool alive, bool hdr_skipped, bool retry_done,
                   std::optional<MonoTime> last_start, MonoTime now) {
    if (!alive || !hdr_skipped || retry_done) return false;
    if (!last_start) return true;
    if (*last_start > now) return false;
    return now - *last_start > kHdrRetryAfter;
}

bool monitor_back(bool alive, bool monitor_fallback, std::string_view window_exe,
                  std::size_t monitor_count, std::uint32_t configured_monitor) {
    // The configured monitor is a zero-based index: index 1 needs at least two monitors.
    return alive && monitor_fallback && window_exe.empty() && monitor_count > configured_monitor;
}

std::optional<std::string> monitor_gone_text(const std::optional<std::string>& monitor_name,
                                             const std::optional<MonitorRect>& monitor_rect,
                                             const std::vector<Monitor>& monitors) {
    if (!monitor_name || !monitor_rect || monitors.empty()) return std::nullopt;
    const auto it = std::find_if(monitors.begin(), monitors.end(),
                                 [&](const Monitor& m) { return m.name == *monitor_name; });
    if (it == monitors.end()) return fmt::format("монитор {} отключён", *monitor_name);
    // Position counts as well as size, so a monitor that only moved on the desktop is reported as
    // changed.
    if (MonitorRect{it->x, it->y, it->width, it->height} != *monitor_rect) {
        return fmt::format("монитор {} изменён", *monitor_name);
    }
    return std::nullopt;
}

TargetStep target_step(std::string_view window_exe, bool alive,
                       const std::vector<std::uint32_t>& pids,
                       std::atomic<std::uint64_t>& target_missing,
                       std::atomic<std::uint64_t>& black_frames, std::string& matched_exe) {
    if (window_exe.empty()) {
        target_missing = 0;
        if (!alive) return TargetStep::RestartWaiting;
        black_frames = 0;
        return TargetStep::Done;
    }
    if (pids.empty()) {
        // fetch_add returns the count before this miss: the first miss sees 0 and leaves the
        // capture running, the second sees 1 and ends it. Line-ups with a window in between start
        // again from 0.
        const std::uint64_t previous = target_missing.fetch_add(1);
        matched_exe.clear();
        if (!alive) return TargetStep::WatchForApp;
        return previous == 0 ? TargetStep::CheckCapture : TargetStep::EndCapture;
    }
    target_missing = 0;
    return alive ? TargetStep::CheckCapture : TargetStep::WatchForApp;
}

bool app_gone(bool app_sound, std::uint32_t audio_kind, const std::vector<std::uint32_t>& pids,
              std::uint32_t audio_pid) {
    // An empty list answers no, because without any window there is no sign of a new start.
    return app_sound && audio_kind == 1 && !pids.empty() &&
           std::find(pids.begin(), pids.end(), audio_pid) == pids.end();
}

bool probe_considered(std::string_view window_exe, std::string_view matched_exe,
                      const std::optional<std::filesystem::path>& probed_ring,
                      const std::filesystem::path& ring) {
    if (window_exe.empty() || !matched_exe.empty()) return false;
    return !probed_ring || !same_path(*probed_ring, ring);
}

std::optional<std::filesystem::path> probed_segment(const std::vector<RingSegment>& segments) {
    if (segments.size() < 2) return std::nullopt;
    // The list runs from oldest to newest and the newest segment may still be growing, so the one
    // before it is read: index 1 of three.
    return segments[segments.size() - 2].path;
}

std::optional<bool> black_verdict(std::string_view bytes) {
    if (bytes.size() != kProbeBytes) return std::nullopt;
    const std::uint64_t sum = std::accumulate(
        bytes.begin(), bytes.end(), std::uint64_t{0},
        [](std::uint64_t acc, char c) { return acc + static_cast<unsigned char>(c); });
    // 144 bytes of 23 sum to 3312 and are black; 144 bytes of 24 reach 3456 and are not.
    return sum < kBlackSumBelow;
}

}  // namespace kestrava
