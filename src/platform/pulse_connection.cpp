/*
 * Keeps one PulseAudio context alive on its own loop thread and lets other threads wait for it
 * with deadlines. acquire rebuilds the context when needed, then sleeps on a condition variable
 * until on_state publishes that it is ready or gone. The loop lock guards the context and the
 * listeners, while mutex_ guards the state and the generation numbers; where both are held, the
 * loop lock is taken first. Each rebuild raises the generation, which is how a waiter or a late
 * report about an older context is told apart.
 */
#include "platform/pulse_connection.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kestrava {

namespace {

std::string current_server() {
    const char* server = std::getenv("PULSE_SERVER");
    return server ? server : "";
}

// A context that was never connected counts as gone, just like a failed or terminated one.
bool state_gone(pa_context_state_t state) { return !PA_CONTEXT_IS_GOOD(state); }

}  // namespace

PulseConnection& PulseConnection::get() {
    // Never destroyed: the loop thread may run until the process ends.
    static PulseConnection* connection = new PulseConnection();
    return *connection;
}

PulseConnection::PulseConnection() {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) return;
    pa_threaded_mainloop_set_name(mainloop_, "kestrava-pulse");
    // If the loop cannot start, started_ stays false for good: locking does nothing and acquire
    // fails at once.
    started_ = pa_threaded_mainloop_start(mainloop_) >= 0;
}

void PulseConnection::lock() {
    if (started_) pa_threaded_mainloop_lock(mainloop_);
}

void PulseConnection::unlock() {
    if (started_) pa_threaded_mainloop_unlock(mainloop_);
}

bool PulseConnection::in_loop_thread() const {
    return started_ && pa_threaded_mainloop_in_thread(mainloop_);
}

void PulseConnection::on_state(pa_context* c, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    if (c != self->context_) return;  // an old context on its way out
    const pa_context_state_t state = pa_context_get_state(c);
    // Subscribing before the ready state is published puts this request ahead of those from
    // threads that wait for it. Nobody needs the answer, so the operation is released at once.
    if (state == PA_CONTEXT_READY) {
        pa_operation* op =
            pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }
    // Publishing comes first, so a listener that checks is_ready sees the new state, and it can do
    // so because the mutex is free again.
    self->publish([&] { self->state_ = state; });
    if (state_gone(state)) self->notify_listeners();
}

void PulseConnection::on_event(pa_context*, pa_subscription_event_type_t, std::uint32_t,
                               void* userdata) {
    static_cast<PulseConnection*>(userdata)->notify_listeners();
}

// Runs under the loop lock, in the order of registration. When called from rebuild_locked, the
// listeners run on the thread that called acquire.
void PulseConnection::notify_listeners() {
    for (auto& [id, listener] : listeners_) {
        if (listener) listener();
    }
}

void PulseConnection::rebuild_locked() {
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    server_ = current_server();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kestrava");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Kestrava", props);
    pa_proplist_free(props);
    // Both change in one step, so no waiter sees the new generation with the old state. Waiters on
    // the old generation wake and find that theirs has ended.
    publish([&] {
        ++generation_;
        state_ = PA_CONTEXT_UNCONNECTED;
    });
    if (!context_) {
        publish([&] { state_ = PA_CONTEXT_FAILED; });
        return;
    }
    pa_context_set_state_callback(context_, on_state, this);
    pa_context_set_subscribe_callback(context_, on_event, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        publish([&] { state_ = PA_CONTEXT_FAILED; });
    }
    // Listeners learn that the old context is gone.
    notify_listeners();
}

std::expected<PulseContext, std::string> PulseConnection::acquire(PulseDeadline deadline) {
    if (!started_) return std::unexpected(std::string(kPulseUnreachable));
    std::uint64_t generation = 0;
    {
        PulseLock guard(*this);
        bool rebuild = context_ == nullptr || server_ != current_server();
        {
            // This scope must close before rebuild_locked, which publishes and so takes the same
            // non-recursive mutex.
            std::lock_guard state_guard(mutex_);
            if (state_gone(state_) || broken_ == generation_) rebuild = true;
        }
        if (rebuild) rebuild_locked();
        std::lock_guard state_guard(mutex_);
        generation = generation_;
    }
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    const bool settled = wait_until(deadline, [&] {
        // If another thread rebuilds meanwhile, this caller's generation is over and counts as
        // failed rather than waiting for the newer context.
        state = generation == generation_ ? state_ : PA_CONTEXT_FAILED;
        return state == PA_CONTEXT_READY || state_gone(state);
    });
    if (!settled) {
        mark_broken(generation);
        return std::unexpected(std::string(kPulseUnreachable));
    }
    PulseLock guard(*this);
    if (state != PA_CONTEXT_READY) {
        std::string text = context_ ? pa_strerror(pa_context_errno(context_)) : "";
        return std::unexpected(text.empty() ? std::string(kPulseUnreachable) : text);
    }
    return PulseContext{context_, generation};
}

void PulseConnection::mark_broken(std::uint64_t generation) {
    std::lock_guard guard(mutex_);
    // A late report about generation 3 is ignored once 4 is in place. broken_ needs no reset,
    // because a rebuild moves generation_ past it.
    if (generation == generation_) broken_ = generation;
}

std::uint64_t PulseConnection::add_listener(std::function<void()> on_event) {
    PulseLock guard(*this);
    const std::uint64_t id = next_listener_++;
    listeners_.emplace(id, std::move(on_event));
    return id;
}

void PulseConnection::remove_listener(std::uint64_t id) {
    // Listeners run under this lock, so when another thread removes one, it is not running any
    // more on return.
    PulseLock guard(*this);
    listeners_.erase(id);
}

bool PulseConnection::wait_operation(const PulseContext& ctx, pa_operation* op,
                                     PulseDeadline deadline, const bool& done) {
    if (!op) return false;
    const bool settled =
        wait_until(deadline, [&] { return done || !ready_locked(ctx.generation); });
    {
        PulseLock guard(*this);
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!settled) mark_broken(ctx.generation);
    // `done` is read again after the cancel, so an answer that came between the end of the wait
    // and the cancel still counts.
    std::lock_guard guard(mutex_);
    return done;
}

std::string PulseConnection::error_text(pa_context* context) {
    PulseLock guard(*this);
    return context ? pa_strerror(pa_context_errno(context)) : kPulseUnreachable;
}

}  // namespace kestrava
