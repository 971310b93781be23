/*
 * Drives a toast's life from times passed in by the caller: fade in, hold, fade out, destroy. The
 * state stores only start times and the last alpha, so each tick computes opacity afresh and late
 * or uneven ticks do not accumulate error. A separate record tracks whether the newest toast is
 * still live.
 */
#include "notify/toast_timeline.h"

#include <algorithm>

namespace kestrava {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kFadeIn = 0.15;
constexpr double kFadeOut = 0.22;

// Seconds from `since` to `now`, never negative.
double elapsed(ToastClock::time_point since, ToastClock::time_point now) {
    if (now <= since) return 0.0;
    return std::chrono::duration_cast<Seconds>(now - since).count();
}

}  // namespace

// The hold counts from creation, so it includes the fade-in.
ToastClock::duration toast_hold(ToastKind kind) {
    bool long_hold = kind == ToastKind::Error || kind == ToastKind::Warning;
    return std::chrono::duration_cast<ToastClock::duration>(
        std::chrono::seconds(long_hold ? 5 : 3));
}

ToastWindowState new_toast_state(ToastKind kind, ToastClock::time_point now, bool fades) {
    ToastWindowState state;
    state.created = now;
    state.hold = toast_hold(kind);
    state.fades = fades;
    return state;
}

ToastTick toast_tick(ToastWindowState& state, ToastClock::time_point now) {
    ToastTick tick;
    double opacity = 0.0;
    if (!state.fade_out_start) {
        if (now <= state.created || now - state.created <= state.hold) {
            opacity = std::min(elapsed(state.created, now) / kFadeIn, 1.0);
        } else {
            // Control falls through to the next block, so a toast that does not fade is destroyed
            // in this same tick.
            state.fade_out_start = now;
        }
    }
    if (state.fade_out_start) {
        if (!state.fades) {
            tick.destroy = true;
            return tick;
        }
        opacity = 1.0 - elapsed(*state.fade_out_start, now) / kFadeOut;
        if (opacity <= 0.0) {
            tick.destroy = true;
            return tick;
        }
    }
    if (!state.fades) return tick;
    double scaled = std::clamp(std::min(opacity, 1.0) * 255.0, 0.0, 255.0);
    auto byte = static_cast<std::uint8_t>(scaled);
    // An alpha is reported only when its byte changes; 75 ms into the fade-in, opacity 0.5 gives
    // 127.
    if (byte != state.last_alpha) {
        state.last_alpha = byte;
        tick.apply = byte;
    }
    return tick;
}

void begin_toast_fade_out(ToastWindowState& state, ToastClock::time_point now) {
    if (state.fade_out_start) return;
    double p = std::min(elapsed(state.created, now) / kFadeIn, 1.0);
    // Backdating the start keeps opacity continuous. Dismissed at 75 ms, p is 0.5 and back is 0.11
    // s, so the next tick begins from 1 − 0.11 / 0.22 = 0.5 instead of jumping to full.
    auto back = std::chrono::duration_cast<ToastClock::duration>(Seconds((1.0 - p) * kFadeOut));
    // Guards the subtraction below against passing the clock's minimum.
    if (now.time_since_epoch() < ToastClock::duration::min() + back) {
        state.fade_out_start = now;
    } else {
        state.fade_out_start = now - back;
    }
}

bool NewestToastRecord::admit(std::uint64_t number) {
    if (number < number_) return false;
    number_ = number;
    live_ = true;
    return true;
}

// A late end of an older toast is ignored: after admitting 7 and 8, ended(7) leaves 8 live.
void NewestToastRecord::ended(std::uint64_t number) {
    if (number == number_) live_ = false;
}

}  // namespace kestrava
