// What the user interface reads from the engine in every pass, and the small
// changes of the recording slot. Each takes one lock briefly; any thread may call
// them.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/buffer_math.h"
#include "engine/engine.h"
#include "engine/monitor.h"
#include "engine/settings.h"

namespace kestrava {

// The settings the live capture was started with; none without a live capture.
std::optional<Settings> running_settings(const Engine& engine);

// Enumerates the monitors again; a non-empty list replaces the engine's. Returns how
// many the engine holds now.
std::size_t refresh_monitors(Engine& engine);

// The engine's monitors, enumerated again first when the last enumeration through
// this call lies more than 3 s back (at most one per 3 s however often it is called).
std::vector<Monitor> monitors_refreshed(Engine& engine);

// How much of the live ring a replay would hold now; none without a live capture.
std::optional<BufferFill> buffer_fill(const Engine& engine);

// The stopped ring holds at least one second not yet saved.
bool stopped_buffer_saveable(const Engine& engine);

// A copy of the known display outputs.
std::vector<Monitor> monitors(const Engine& engine);

// The live ring's write rate in bytes per second; none without a live capture or
// when it cannot be measured. Lists the ring folder with no lock held.
std::optional<double> ring_byte_rate(const Engine& engine);

// A capture runs, or else the engine waits for its target application to start.
bool engine_active(const Engine& engine);

// A save is in flight or an ordinary recording exists.
bool is_busy(const Engine& engine);

// Drops the ordinary recording's record.
void clear_recording(Engine& engine);

}  // namespace kestrava
