// Guarded<T>: a value with the one mutex that protects it. Access goes through a
// short-lived handle that holds the lock, so the value cannot be touched unlocked.
#pragma once

#include <mutex>
#include <utility>

namespace kestrava {

template <class T>
class Guarded {
   public:
    // Holds the lock for as long as it lives.
    template <class V>
    class Handle {
       public:
        Handle(std::mutex& mutex, V& value) : lock_(mutex), value_(&value) {}
        V& operator*() const { return *value_; }
        V* operator->() const { return value_; }

       private:
        std::unique_lock<std::mutex> lock_;
        V* value_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Handle<T> lock() { return Handle<T>(mutex_, value_); }
    Handle<const T> lock() const { return Handle<const T>(mutex_, value_); }

    // A copy taken under the lock.
    T get() const { return *lock(); }
    // Replaces the value; the old one is destroyed after the lock is released.
    void set(T value) { exchange(std::move(value)); }
    // Replaces the value and returns the old one.
    T exchange(T value) {
        auto held = lock();
        std::swap(*held, value);
        return value;
    }

   private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace kestrava
