// The process's one connection to the sound server: a threaded main loop that runs
// for the life of the process and a context built at first use and rebuilt after it
// failed, after $PULSE_SERVER changed, or after an exchange ran out of time. Every
// exchange has a deadline; no caller ever waits on the main loop's own signal.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kestrava {

using PulseClock = std::chrono::steady_clock;
using PulseDeadline = PulseClock::time_point;

// What callers say when the server did not answer in time or cannot be reached.
inline constexpr const char* kPulseUnreachable = "звуковой сервер недоступен";

// A ready context and the generation it belongs to (for mark_broken).
struct PulseContext {
    pa_context* context = nullptr;
    std::uint64_t generation = 0;
};

class PulseConnection {
   public:
    // The process-wide connection; its main loop starts on the first call.
    static PulseConnection& get();

    // A connected, ready context, or the reason there is none: kPulseUnreachable
    // when the deadline passed, else the library's text. Never call it on the main
    // loop's thread or with the lock held.
    std::expected<PulseContext, std::string> acquire(PulseDeadline deadline);

    // An exchange on this generation ran out of time: the next acquire rebuilds.
    void mark_broken(std::uint64_t generation);

    // The main loop's lock; every pa_* call from our threads runs under it.
    void lock();
    void unlock();
    bool in_loop_thread() const;

    // Called on the main loop's thread (lock held) for every sink-input event and
    // whenever the context leaves the ready state. It must only copy or signal.
    std::uint64_t add_listener(std::function<void()> on_event);
    void remove_listener(std::uint64_t id);

    // Publishes a change made by a callback and wakes every waiter.
    template <typename F>
    void publish(F&& change) {
        {
            std::lock_guard guard(mutex_);
            change();
        }
        changed_.notify_all();
    }
    // Waits for pred (checked under the connection's mutex) until the deadline.
    template <typename Pred>
    bool wait_until(PulseDeadline deadline, Pred pred) {
        std::unique_lock guard(mutex_);
        return changed_.wait_until(guard, deadline, pred);
    }

    // Waits for an operation's answer: `done` is read under this connection's mutex.
    // Then, answered or not, the operation is cancelled under the loop lock, so its
    // callback never runs after this returns and the record may live on the
    // caller's stack. False when the deadline passed (the generation is then marked
    // broken) or the context failed first; a null operation is false at once.
    bool wait_operation(const PulseContext& ctx, pa_operation* op, PulseDeadline deadline,
                        const bool& done);

    // Whether the context of this generation is still ready (under the mutex).
    bool ready_locked(std::uint64_t generation) const {
        return generation == generation_ && state_ == PA_CONTEXT_READY;
    }

    // Whether the context of this generation is still ready.
    bool is_ready(std::uint64_t generation) {
        std::lock_guard guard(mutex_);
        return ready_locked(generation);
    }

    // The text of the context's last error (takes the lock).
    std::string error_text(pa_context* context);

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

   private:
    PulseConnection();
    static void on_state(pa_context* c, void* userdata);
    static void on_event(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                         void* userdata);
    void notify_listeners();
    // Under the loop lock: drops the context and starts a new one.
    void rebuild_locked();

    pa_threaded_mainloop* mainloop_ = nullptr;
    bool started_ = false;

    // Guarded by the loop lock.
    pa_context* context_ = nullptr;
    std::string server_;  // $PULSE_SERVER when context_ was built
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t next_listener_ = 1;

    // Guarded by mutex_ (written by callbacks).
    std::mutex mutex_;
    std::condition_variable changed_;
    pa_context_state_t state_ = PA_CONTEXT_UNCONNECTED;
    std::uint64_t generation_ = 0;
    std::uint64_t broken_ = 0;  // generation found broken; rebuilt at the next acquire
};

// The loop lock for a scope.
class PulseLock {
   public:
    explicit PulseLock(PulseConnection& c) : c_(c) { c_.lock(); }
    ~PulseLock() { c_.unlock(); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

   private:
    PulseConnection& c_;
};

}  // namespace kestrava
