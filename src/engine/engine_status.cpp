/*
 * Stores the status line and pairs announcements with a tone. set_status replaces the text
 * silently, set_status_notify speaks up only on a change, and notify leaves the status alone.
 */
#include "engine/engine_status.h"

#include <utility>

namespace kestrava {

void set_status(Engine& engine, std::string text) { engine.status.set(std::move(text)); }

void set_status_str(Engine& engine, std::string_view text) { engine.status.set(std::string(text)); }

std::string status(const Engine& engine) { return engine.status.get(); }

void set_status_notify(Engine& engine, std::string_view title, std::string_view detail,
                       std::string text) {
    bool changed = false;
    {
        auto held = engine.status.lock();
        changed = *held != text;
        if (changed) *held = std::move(text);
    }
    // The lock is already released here, so the sound and toast do not hold up other users of the
    // status.
    if (!changed) return;
    play_sound(false);
    std::string toast;
    toast.reserve(title.size() + 1 + detail.size());
    toast.append(title).append(1, '\n').append(detail);
    show_toast(ToastKind::Error, std::move(toast));
}

void notify(ToastKind kind, std::string_view text) {
    // The parity of the enumerator's value picks the tone, even meaning success, so renumbering
    // ToastKind would change the sounds.
    play_sound(static_cast<std::uint8_t>(kind) % 2 == 0);
    show_toast(kind, std::string(text));
}

}  // namespace kestrava
