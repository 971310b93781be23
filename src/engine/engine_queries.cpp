/*
 * Answers questions about the engine by copying the needed fields out under their lock, then doing
 * the arithmetic or folder listing on the copies. An empty capture slot is what "no live capture"
 * means here, and it yields an empty optional. Monitor enumeration also runs outside the engine's
 * own locks, but repeated requests are throttled through state shared by the whole process.
 */
#include "engine/engine_queries.h"

#include <chrono>
#include <mutex>

#include "engine/displays.h"
#include "engine/ring_rate.h"

namespace kestrava {

std::optional<Settings> running_settings(const Engine& engine) {
    auto capture = engine.capture.lock();
    if (!*capture) return std::nullopt;
    return (*capture)->settings;
}

bool engine_active(const Engine& engine) {
    // running_settings has released the capture lock by the time waiting_for is locked, so the two
    // are not held together.
    if (running_settings(engine)) return true;
    return !engine.waiting_for.lock()->empty();
}

std::optional<BufferFill> buffer_fill(const Engine& engine) {
    FileTime start = 0;
    FileTime last_save = 0;
    std::uint32_t buffer_secs = 0;
    {
        // One lock hold for all three values makes them belong to the same capture, even if a
        // restart replaces it right afterwards.
        auto capture = engine.capture.lock();
        if (!*capture) return std::nullopt;
        start = (*capture)->start;
        last_save = (*capture)->last_save;
        buffer_secs = (*capture)->settings.buffer_secs;
    }
    return buffer_fill_at(start, last_save, buffer_secs, engine.clocks.wall());
}

bool stopped_buffer_saveable(const Engine& engine) {
    auto stopped = engine.stopped_buffer.lock();
    if (!*stopped) return false;
    return stopped_ring_saveable((*stopped)->stopped_at, (*stopped)->last_save,
                                 (*stopped)->settings.buffer_secs);
}

std::vector<Monitor> monitors(const Engine& engine) { return engine.monitors.get(); }

std::size_t refresh_monitors(Engine& engine) {
    // Enumerated before locking, so readers of the list do not wait for it. After an empty result
    // the returned size is that of the list kept.
    std::vector<Monitor> fresh = enumerate_monitors();
    auto held = engine.monitors.lock();
    if (!fresh.empty()) *held = std::move(fresh);
    return held->size();
}

std::vector<Monitor> monitors_refreshed(Engine& engine) {
    static std::mutex last_lock;
    static std::optional<std::chrono::steady_clock::time_point> last;
    {
        // Held across the enumeration: a second caller waits here, then finds the time fresh and
        // reads the new list instead of enumerating again.
        const std::lock_guard lock(last_lock);
        const auto now = std::chrono::steady_clock::now();
        if (!last || now - *last > std::chrono::seconds(3)) {
            // Stamped before the result is known, so an empty enumeration also uses up the
            // interval. Calls at 0, 2 and 3.5 s enumerate at 0 and 3.5 s.
            last = now;
            refresh_monitors(engine);
        }
    }
    return engine.monitors.get();
}

std::optional<double> ring_byte_rate(const Engine& engine) {
    std::filesystem::path ring;
    {
        auto capture = engine.capture.lock();
        if (!*capture) return std::nullopt;
        ring = (*capture)->ring;
    }
    auto files = list_ring_files(ring);
    if (!files) return std::nullopt;
    return ring_rate_of(std::move(*files));
}

bool is_busy(const Engine& engine) {
    if (engine.saves_in_flight.load(std::memory_order_relaxed) > 0) return true;
    return engine.recording.lock()->has_value();
}

void clear_recording(Engine& engine) {
    // The handle is released after the lock, like every replaced field value.
    std::optional<RecordingHandle> released;
    {
        auto held = engine.recording.lock();
        held->swap(released);
    }
}

}  // namespace kestrava
