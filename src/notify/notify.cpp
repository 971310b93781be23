#include "notify/notify.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace kestrava {

std::atomic<bool> toasts_enabled{true};
std::atomic<bool> sounds_enabled{true};

namespace {

std::atomic<std::uint64_t> next_toast_number{1};

std::mutex delivery_mutex;
std::shared_ptr<const ToastDelivery> toast_delivery;
std::shared_ptr<const ToneDelivery> tone_delivery;

void print_toast(const ToastRequest& toast) {
    std::string line = fmt::format("kestrava: toast #{} [{}] ", toast.number,
                                   toast_kind_name(toast.kind));
    for (char c : toast.text) line += c == '\n' ? std::string(" / ") : std::string(1, c);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void print_tone(bool success) {
    std::fputs(success ? "kestrava: tone [success]\n" : "kestrava: tone [failure]\n", stderr);
}

}  // namespace

const char* toast_kind_name(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success: return "success";
        case ToastKind::Error: return "error";
        case ToastKind::Info: return "info";
        case ToastKind::Warning: return "warning";
    }
    return "?";
}

void show_toast(ToastKind kind, std::string text) {
    if (!toasts_enabled.load(std::memory_order_relaxed)) return;
    ToastRequest toast{next_toast_number.fetch_add(1), kind, std::move(text)};
    std::shared_ptr<const ToastDelivery> delivery;
    {
        std::lock_guard lock(delivery_mutex);
        delivery = toast_delivery;
    }
    if (delivery) {
        (*delivery)(std::move(toast));
    } else {
        print_toast(toast);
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
        print_tone(success);
    }
}

void set_toast_delivery(ToastDelivery delivery) {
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
