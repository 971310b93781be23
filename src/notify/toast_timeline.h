// The life of one toast window in time: fade-in over 0.15 s, hold (3 s, or 5 s for
// errors and warnings, counted from creation), fade-out over 0.22 s, and the
// newest-toast rule. Pure: every function takes the current instant.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "notify/notify.h"

namespace kestrava {

using ToastClock = std::chrono::steady_clock;

struct ToastWindowState {
    ToastClock::time_point created;
    ToastClock::duration hold{};
    std::optional<ToastClock::time_point> fade_out_start;
    std::uint8_t last_alpha = 1;  // the opacity byte last applied
    bool fades = true;            // false: shown opaque, removed when the fade-out begins
};

// How long a toast of this kind stays, fade-in included.
ToastClock::duration toast_hold(ToastKind kind);

ToastWindowState new_toast_state(ToastKind kind, ToastClock::time_point now, bool fades);

// What one tick asks of the window.
struct ToastTick {
    bool destroy = false;
    std::optional<std::uint8_t> apply;  // a new opacity byte
};

// The opacity rule of one tick (every 15 ms while the toast lives).
ToastTick toast_tick(ToastWindowState& state, ToastClock::time_point now);

// Starts the fade-out from the current opacity (a click, or a newer toast);
// ignored while one runs.
void begin_toast_fade_out(ToastWindowState& state, ToastClock::time_point now);

// The newest toast: its number (never reset) and whether its window still lives.
class NewestToastRecord {
   public:
    // True when a toast numbered `number` may get a window: no newer one came first.
    // It becomes the newest.
    bool admit(std::uint64_t number);
    // The window of toast `number` is gone; the number stays.
    void ended(std::uint64_t number);

    std::uint64_t number() const { return number_; }
    bool live() const { return live_; }

   private:
    std::uint64_t number_ = 0;
    bool live_ = false;
};

}  // namespace kestrava
