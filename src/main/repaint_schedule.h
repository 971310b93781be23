// When the next pass of the window loop is due. Any thread asks for a pass within
// a delay; the earliest request wins. The loop clears the deadline when a pass
// starts, so only requests made during or after that pass count for the next wait.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrava {

class RepaintSchedule {
   public:
    using Clock = std::chrono::steady_clock;

    // `now` reads the clock; `wake` interrupts the loop's wait (any thread).
    explicit RepaintSchedule(std::function<Clock::time_point()> now = Clock::now,
                             std::function<void()> wake = {});

    // deadline := min(deadline, now + delay), then wakes the loop when called from
    // another thread than the one running the passes. Zero means at once.
    void request_pass_within(Clock::duration delay);
    void request_pass_now() { request_pass_within(Clock::duration::zero()); }

    // The current deadline; none: wait for events only.
    std::optional<Clock::time_point> deadline() const;

    // How long the loop may wait from now: none without a deadline, else the time
    // left (zero once it has passed).
    std::optional<Clock::duration> wait_time() const;

    // Called as a pass starts.
    void begin_pass();

    void set_wake(std::function<void()> wake);
    Clock::time_point now() const { return now_(); }

   private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::function<void()> wake_;
    std::optional<Clock::time_point> deadline_;
    std::thread::id pass_thread_;  // the thread of the last begin_pass
};

}  // namespace kestrava
