// The engine's watchdog: one thread that wakes every 2 s and runs the health check,
// except while a sleep of the machine is being handled; the suspend and resume
// handlers that logind's signal (or the watchdog's own clock check) runs; and the
// decisions behind them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "engine/engine.h"
#include "platform/power.h"
#include "platform/sleep_detector.h"

namespace kestrava {

inline constexpr std::chrono::seconds kWatchdogPeriod{2};
// A restart comes this many whole seconds after the wake at the earliest.
inline constexpr std::chrono::seconds kResumeDelay{5};
// A suspend whose resume was never reported is taken as resumed after this long awake.
inline constexpr std::chrono::seconds kLostResumeAfter{60};

enum class WatchdogAction {
    HealthCheck,  // the ordinary period
    Nothing,      // a sleep is being handled
    Restart,      // the wake is old enough: clear the pending resume, restart, check
};

// What one period does: with no resume pending a health check; with one, a restart
// once `resume_at` lies at least 5 whole seconds back (an instant in the future does
// not count), else nothing.
WatchdogAction watchdog_decision(bool resume_pending, std::optional<MonoTime> resume_at,
                                 MonoTime now);

// Whether a resume was lost: pending since `pending_since` for 60 s or more with no
// `resume_at`.
bool resume_lost(bool resume_pending, bool has_resume_at, std::optional<MonoTime> pending_since,
                 MonoTime now);

// The suspend handler closes a live capture (its rings are deleted, none stays
// saveable) and marks the restart pending; the resume handler notes the wake when a
// restart is pending. Nothing after the user's stop.
void on_power_event(Engine& engine, PowerEvent event);

// What the watchdog keeps between periods.
struct WatchdogState {
    SleepDetector sleep;
    std::optional<MonoTime> pending_since;  // when a pending resume was first seen
};

// One period without its wait: the clock-jump and lost-resume rules, then the
// decision and what it calls for.
void watchdog_period(Engine& engine, WatchdogState& state);

// Forever: wait a period, run it. An exception ends it with a line on stderr.
void watchdog_loop(const std::shared_ptr<Engine>& engine);

// Starts the watchdog thread with its own engine handle.
void start_watchdog(std::shared_ptr<Engine> engine);

// Starts the logind listener whose events go to on_power_event; it holds its engine
// handle for good. A missing bus only leaves it waiting for one.
void start_power_listener(std::shared_ptr<Engine> engine);

}  // namespace kestrava
