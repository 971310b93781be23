// Notifications: toasts and tones. Any thread may call show_toast and play_sound;
// neither ever blocks. The process-wide switches toasts_enabled and sounds_enabled
// start on; the engine and the frame set them from the settings.
//
// Where a toast or tone goes is a replaceable delivery. Until the toast windows and
// tone player are installed, each accepted toast or tone is one line on stderr.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrava {

enum class ToastKind : std::uint8_t { Success = 0, Error = 1, Info = 2, Warning = 3 };

struct ToastRequest {
    std::uint64_t number = 0;  // process-wide sequence, from 1
    ToastKind kind = ToastKind::Info;
    std::string text;  // "\n" separates the lines
};

using ToastDelivery = std::function<void(ToastRequest)>;
using ToneDelivery = std::function<void(bool success)>;

extern std::atomic<bool> toasts_enabled;
extern std::atomic<bool> sounds_enabled;
// The number the next accepted toast gets; starts at 1.
extern std::atomic<std::uint64_t> toast_sequence;

// Drops the text while toasts are off (no number is used); otherwise numbers it
// and hands it to the toast delivery.
void show_toast(ToastKind kind, std::string text);

// Hands the success flag to the tone delivery while sounds are on.
void play_sound(bool success);

// Replace the deliveries; an empty function restores the stderr default.
// A delivery must return quickly: it runs on the caller's thread.
void set_toast_delivery(ToastDelivery delivery);
void set_tone_delivery(ToneDelivery delivery);

const char* toast_kind_name(ToastKind kind);

}  // namespace kestrava
