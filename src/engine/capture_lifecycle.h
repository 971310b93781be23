// The capture's life: starting and restarting it, the user's stop, closing it for a
// restart, noticing that FFmpeg ended by itself (keeping its ring saveable, telling
// the user, recognising a full disk), the throttle of automatic restarts and the
// deletion of ring folders nobody uses any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/capture_session.h"
#include "engine/engine.h"
#include "engine/restart_budget.h"
#include "engine/settings.h"
#include "platform/guarded.h"

namespace kestrava {

// Free space below this is a full disk whatever FFmpeg said.
inline constexpr std::uint64_t kDiskLowBytes = 104'857'600;  // 100 MiB
// Below this, FFmpeg's "No space left" means a full disk.
inline constexpr std::uint64_t kDiskFullMessageBytes = 2'147'483'648;  // 2 GiB

// Whether a capture ended for want of disk space: unreadable free space never;
// below 100 MiB always; below 2 GiB when FFmpeg's last line says so.
bool disk_full(std::optional<std::uint64_t> free_bytes, std::string_view last_line);

// Whether one more automatic restart is allowed now: fewer than 3 within the last
// 300 s. An allowed restart is recorded.
bool allow_restart(Guarded<std::vector<MonoTime>>& restarts, MonoTime now);
// allow_restart with the engine's monotonic clock.
bool allow_restart(Engine& engine, Guarded<std::vector<MonoTime>>& restarts);

// The automatic restart of a failed capture, as the engine's throttle allows it.
// Starts made while the encoder check has not yet decided do not count. A refusal
// is told once (tone, toast and status) with the time of the next try; the status
// stays until a capture starts again.
void retry_failed_capture(Engine& engine);

// The key of a start's microphone state that the engine announces once: "нет" when
// the microphone is missing, else the problem (empty when it is fine or off).
std::string mic_notice_key(bool mic_missing, std::string_view mic_problem);

// Starts the capture again: a manual restart (automatic false) clears the user's stop
// and the failure flags first; an automatic one does nothing after the user's stop.
// The old capture is closed, the awaited program waited for, or a new capture
// started; a failure is shown once per distinct text.
void restart_capture(Engine& engine, bool automatic);

// The user's stop: automatic restarts do nothing until the next manual start. The
// status and a stopped ring stay.
void stop_capture(Engine& engine);

// The user's start-or-stop (the power and start buttons, Ctrl+F9): stop_capture while
// a capture runs or its program is awaited, else a manual restart_capture.
void toggle_capture(Engine& engine);

// Ends the live capture, if any: kills FFmpeg, waits for it and retires its ring.
void close_capture(Engine& engine);

// The live capture's settings while FFmpeg runs; none otherwise. When FFmpeg has
// ended, its ring becomes the stopped ring and the engine waits for the vanished
// program, or marks the capture failed and tells the user.
std::optional<Settings> check_capture(Engine& engine);

// The ended capture's ring becomes the stopped ring (the one before it is retired).
void keep_stopped_buffer(Engine& engine, const CaptureSession& session);

// Retires the stopped ring, if any, and purges.
void discard_stopped_buffer(Engine& engine);

// Deletes, in the background, the retired rings that no live capture, stopped ring
// or recording uses; nothing while a save is in flight.
void purge_retired_rings(Engine& engine);

}  // namespace kestrava
