// The wait at quit: lets replay saves, the ordinary recording, clip exports and
// uploads whose answer is awaited finish within fixed limits, telling the user by
// toasts what it waits for. The caller ends the process afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine.h"
#include "notify/notify.h"

namespace kestrava {

struct ExitWaitInputs {
    Engine& engine;  // saves_in_flight, recording, is_busy
    const std::atomic<std::uint64_t>& uploads_awaiting_answer;
    const std::atomic<std::uint64_t>& uploads_in_flight;
    const std::atomic<std::uint64_t>& running_exports;
    std::function<void(ToastKind, std::string)> toast = show_toast;
};

struct ExitWaitClock {
    std::function<MonoTime()> now = std::chrono::steady_clock::now;
    std::function<void(std::chrono::milliseconds)> sleep;  // empty: this thread sleeps
};

inline constexpr std::chrono::milliseconds kExitPoll{100};
inline constexpr std::chrono::seconds kAnswerLimit{480};
inline constexpr std::chrono::seconds kWorkLimit{1800};
inline constexpr std::chrono::seconds kAbandonPause{3};

// Waits, in order: for awaited upload answers (up to 480 s); abandons uploads still
// running (a warning and a 3 s pause); then for saves, the recording and exports
// (up to 1800 s). Polls every 100 ms; an idle engine returns at once.
void run_exit_wait(const ExitWaitInputs& inputs, const ExitWaitClock& clock = {});

// The inputs for an engine and the process-wide counters.
ExitWaitInputs exit_wait_inputs(Engine& engine);

}  // namespace kestrava
