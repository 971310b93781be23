/*
 * Numbers toasts and passes them, like tones, to the installed delivery or else to the default
 * one. Both senders check their switch, copy the delivery's shared pointer under the mutex and
 * call it after unlocking, so a delivery may itself send or replace one without a deadlock.
 * Replacing a delivery swaps the pointer, and a call under way keeps the old function alive until
 * it returns.
 */
#include "notify/notify.h"

#include <memory>
#include <mutex>

#include "notify/default_delivery.h"

namespace kestrava {

std::atomic<bool> toasts_enabled{true};
std::atomic<bool> sounds_enabled{true};
std::atomic<std::uint64_t> toast_sequence{1};

namespace {

std::mutex delivery_mutex;
std::shared_ptr<const ToastDelivery> toast_delivery;
std::shared_ptr<const ToneDelivery> tone_delivery;

}  // namespace

const char* toast_kind_name(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return "success";
        case ToastKind::Error:
            return "error";
        case ToastKind::Info:
            return "info";
        case ToastKind::Warning:
            return "warning";
    }
    return "?";
}

void show_toast(ToastKind kind, std::string text) {
    if (!toasts_enabled.load(std::memory_order_relaxed)) return;
    // Taking the number is one atomic step, so two threads never share one, though their
    // deliveries may run in either order.
    ToastRequest toast{toast_sequence.fetch_add(1), kind, std::move(text)};
    std::shared_ptr<const ToastDelivery> delivery;
    {
        std::lock_guard lock(delivery_mutex);
        delivery = toast_delivery;
    }
    if (delivery) {
        (*delivery)(std::move(toast));
    } else {
        deliver_toast_default(std::move(toast));
    }
}

void play_sound(bool success) {
    if (!sounds_enabled.load(std::memory_order_relaxed)) return;
    std::shared_ptr<const ToneDelivery> delivery;
    {
        std::lock_guard lock(delivery_mutex);
        delivery = tone_delivery;
    }
    if (delivery) {
        (*delivery)(success);
    } else {
        deliver_tone_default(success);
    }
}

void set_toast_delivery(ToastDelivery delivery) {
    // An empty function becomes a null pointer, which show_toast reads as the default.
    auto held = delivery ? std::make_shared<const ToastDelivery>(std::move(delivery)) : nullptr;
    std::lock_guard lock(delivery_mutex);
    toast_delivery = std::move(held);
}

void set_tone_delivery(ToneDelivery delivery) {
    auto held = delivery ? std::make_shared<const ToneDelivery>(std::move(delivery)) : nullptr;
    std::lock_guard lock(delivery_mutex);
    tone_delivery = std::move(held);
}

}  // namespace kestrava
