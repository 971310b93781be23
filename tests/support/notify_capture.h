// Records every toast and tone delivered while it lives, in order, and restores
// the default deliveries and both switches (on) when it goes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "notify/notify.h"

namespace kestrava::test {

class NotifyCapture {
   public:
    // One delivered event: a tone (is_tone) or a toast.
    struct Event {
        bool is_tone = false;
        bool success = false;
        ToastRequest toast;
    };

    NotifyCapture() {
        toasts_enabled = true;
        sounds_enabled = true;
        set_toast_delivery([this](ToastRequest t) {
            std::lock_guard lock(mutex_);
            events_.push_back({false, false, std::move(t)});
        });
        set_tone_delivery([this](bool success) {
            std::lock_guard lock(mutex_);
            events_.push_back({true, success, {}});
        });
    }
    ~NotifyCapture() {
        set_toast_delivery({});
        set_tone_delivery({});
        toasts_enabled = true;
        sounds_enabled = true;
    }
    NotifyCapture(const NotifyCapture&) = delete;
    NotifyCapture& operator=(const NotifyCapture&) = delete;

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<ToastRequest> toasts() const {
        std::vector<ToastRequest> out;
        for (const auto& e : events())
            if (!e.is_tone) out.push_back(e.toast);
        return out;
    }
    std::vector<bool> tones() const {
        std::vector<bool> out;
        for (const auto& e : events())
            if (e.is_tone) out.push_back(e.success);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

   private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace kestrava::test
