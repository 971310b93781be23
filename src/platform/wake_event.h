// WakeEvent: an eventfd that one thread sleeps on (with poll) and other threads write
// to wake it. WakingFlag: an atomic flag that wakes such a thread when its value
// changes, so the sleeper needs no periodic look at it.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "platform/unique_fd.h"

namespace kestrava {

class WakeEvent {
   public:
    WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // The descriptor to poll for POLLIN; -1 when no eventfd could be made, and then
    // the sleeper must look at what it waits for on its own.
    int fd() const { return fd_.get(); }
    void wake();
    // Takes back every wake-up given so far: call before looking at what changed.
    void clear();

   private:
    UniqueFd fd_;
};

class WakingFlag {
   public:
    explicit WakingFlag(std::shared_ptr<WakeEvent> wake, bool value = false)
        : wake_(std::move(wake)), value_(value) {}
    WakingFlag(const WakingFlag&) = delete;
    WakingFlag& operator=(const WakingFlag&) = delete;

    WakingFlag& operator=(bool value) {
        store(value);
        return *this;
    }
    void store(bool value, std::memory_order order = std::memory_order_seq_cst) {
        if (value_.exchange(value, order) != value && wake_) wake_->wake();
    }
    bool load(std::memory_order order = std::memory_order_seq_cst) const {
        return value_.load(order);
    }
    operator bool() const { return load(); }

   private:
    std::shared_ptr<WakeEvent> wake_;
    std::atomic<bool> value_;
};

}  // namespace kestrava
