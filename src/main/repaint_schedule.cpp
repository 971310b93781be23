#include "main/repaint_schedule.h"

#include <algorithm>
#include <thread>

namespace kestrava {

RepaintSchedule::RepaintSchedule(std::function<Clock::time_point()> now, std::function<void()> wake)
    : now_(std::move(now)), wake_(std::move(wake)) {}

void RepaintSchedule::request_pass_within(Clock::duration delay) {
    const auto due = now_() + std::max(delay, Clock::duration::zero());
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        deadline_ = deadline_ ? std::min(*deadline_, due) : due;
        // The loop's own thread reads the deadline before it waits again; waking it
        // from there would only end that wait at once, every pass.
        if (std::this_thread::get_id() != pass_thread_) wake = wake_;
    }
    if (wake) wake();
}

std::optional<RepaintSchedule::Clock::time_point> RepaintSchedule::deadline() const {
    std::lock_guard lock(mutex_);
    return deadline_;
}

std::optional<RepaintSchedule::Clock::duration> RepaintSchedule::wait_time() const {
    const auto due = deadline();
    if (!due) return std::nullopt;
    return std::max(*due - now_(), Clock::duration::zero());
}

void RepaintSchedule::begin_pass() {
    std::lock_guard lock(mutex_);
    pass_thread_ = std::this_thread::get_id();
    deadline_.reset();
}

void RepaintSchedule::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace kestrava
