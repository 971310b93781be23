/*
 * Keeps capture alive across sleep and failures. Power events close the capture before sleep and
 * note the time of resume; a background loop catches sleeps that were not announced, restarts the
 * capture after a delay and otherwise runs the health check. Listener and loop share
 * resume_pending and resume_at on the engine, while WatchdogState belongs to the loop alone.
 */
#include "engine/watchdog.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/capture_lifecycle.h"
#include "engine/health_check.h"

namespace kestrava {

WatchdogAction watchdog_decision(bool resume_pending, std::optional<MonoTime> resume_at,
                                 MonoTime now) {
    if (!resume_pending) return WatchdogAction::HealthCheck;
    // Without a resume time the machine may still be going to sleep, and a time later than now
    // must not count as elapsed.
    if (!resume_at || *resume_at > now) return WatchdogAction::Nothing;
    // Whole seconds only, rounded down: 2.9 s counts as 2.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - *resume_at);
    return whole >= kResumeDelay ? WatchdogAction::Restart : WatchdogAction::Nothing;
}

bool resume_lost(bool resume_pending, bool has_resume_at, std::optional<MonoTime> pending_since,
                 MonoTime now) {
    return resume_pending && !has_resume_at && pending_since &&
           now - *pending_since >= kLostResumeAfter;
}

void on_power_event(Engine& engine, PowerEvent event) {
    switch (event) {
        case PowerEvent::Suspend: {
            // Held to the end of the case, so the checks, the close and the flag form one step for
            // others using this lock.
            std::lock_guard lifecycle(engine.lifecycle);
            if (engine.stopped_by_user) return;
            if (!check_capture(engine)) return;
            close_capture(engine);
            discard_stopped_buffer(engine);
            // Set only after a capture was closed here, so a resume does not start one the user
            // had stopped.
            engine.resume_pending = true;
            return;
        }
        case PowerEvent::Resume:
            // A repeated signal replaces the time and so starts the delay again.
            if (engine.resume_pending) engine.resume_at.set(engine.clocks.monotonic());
            return;
    }
}

void watchdog_period(Engine& engine, WatchdogState& state) {
    const MonoTime now = engine.clocks.monotonic();
    if (state.sleep.slept(engine.clocks.boot(), now.time_since_epoch())) {
        // The machine slept and nobody said so (or the signal came first and this
        // finds nothing left to do).
        on_power_event(engine, PowerEvent::Suspend);
        if (engine.resume_pending) {
            auto at = engine.resume_at.lock();
            // A time already set by the resume signal is kept, so the delay is not prolonged.
            if (!*at) *at = now;
        }
    }

    if (!engine.resume_pending) {
        // Cleared whenever nothing is pending, so the next wait is timed from its own start.
        state.pending_since.reset();
    } else if (!state.pending_since) {
        state.pending_since = now;
    }

    std::optional<MonoTime> resume_at;
    {
        auto at = engine.resume_at.lock();
        // Check and store happen under one lock, so a resume time arriving meanwhile is not
        // overwritten. The delay then starts from now, as if the signal had just come.
        if (resume_lost(engine.resume_pending, at->has_value(), state.pending_since, now)) {
            *at = now;
        }
        resume_at = *at;
    }

    switch (watchdog_decision(engine.resume_pending, resume_at, now)) {
        case WatchdogAction::HealthCheck:
            health_check(engine);
            return;
        case WatchdogAction::Nothing:
            return;
        case WatchdogAction::Restart:
            // The pending state is cleared before the restart, so the next period goes on to
            // health checks instead of restarting again.
            engine.resume_at.set(std::nullopt);
            engine.resume_pending = false;
            state.pending_since.reset();
            restart_capture(engine, true);
            health_check(engine);
            return;
    }
}

// Returns only by an exception. The first check comes one period after the start.
void watchdog_loop(const std::shared_ptr<Engine>& engine) {
    WatchdogState state;
    while (true) {
        std::this_thread::sleep_for(kWatchdogPeriod);
        watchdog_period(*engine, state);
    }
}

void start_watchdog(std::shared_ptr<Engine> engine) {
    // The thread owns a share of the engine, which keeps it alive after the detach. An exception
    // leaving a thread would end the process, so it is printed here and only the watching stops.
    std::thread([engine = std::move(engine)] {
        try {
            watchdog_loop(engine);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrava: надзор за записью остановлен: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "kestrava: надзор за записью остановлен: неизвестная ошибка\n");
        }
    }).detach();
}

// The sleep listener of the process, set once and never destroyed. A global with
// external linkage, so the store is kept and leak checkers see it as reachable.
std::shared_ptr<PowerListener>* process_power_listener = nullptr;

void start_power_listener(std::shared_ptr<Engine> engine) {
    // The listener lives as long as the process: never destroyed, never joined.
    static std::once_flag once;
    // Later calls do nothing, even with a different engine; the first one stays bound to the
    // listener.
    std::call_once(once, [&engine] {
        process_power_listener = new std::shared_ptr<PowerListener>(PowerListener::start(
            [engine = std::move(engine)](PowerEvent event) { on_power_event(*engine, event); }));
    });
}

}  // namespace kestrava
