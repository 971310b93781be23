// HandoverSlot<T>: a value that one thread puts in and another takes out, behind its own
// mutex; each side holds the lock only for the hand-over.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace kestrava {

template <typename T>
class HandoverSlot {
   public:
    // Replaces whatever is still there.
    void put(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // The value, leaving the slot empty; none while nothing is there.
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }

   private:
    std::mutex mutex_;
    std::optional<T> value_;
};

}  // namespace kestrava
