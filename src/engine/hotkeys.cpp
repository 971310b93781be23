#include "engine/hotkeys.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "engine/engine.h"
#include "platform/keys.h"

namespace kestrava {

HotkeyValues hotkey_values(const Settings& s) {
    HotkeyValues v;
    v.hk_key = s.hk_key;
    v.hk_ctrl = s.hk_ctrl;
    v.hk_alt = s.hk_alt;
    v.hk_shift = s.hk_shift;
    v.rk_key = s.rk_key;
    v.rk_ctrl = s.rk_ctrl;
    v.rk_alt = s.rk_alt;
    v.rk_shift = s.rk_shift;
    v.uk_key = s.uk_key;
    v.uk_ctrl = s.uk_ctrl;
    v.uk_alt = s.uk_alt;
    v.uk_shift = s.uk_shift;
    v.ptt_key = s.ptt_key;
    return v;
}

void poll_hotkeys_once(Engine& engine, const KeyQuery& is_down, HotkeyPollState& state) {
    const bool suspended = engine.hotkeys_suspended.load(std::memory_order_relaxed);
    const HotkeyValues values = hotkey_values(*engine.settings.lock());
    engine.ptt_down->store(values.ptt_key != 0 && is_down(values.ptt_key),
                           std::memory_order_relaxed);
    if (suspended) {
        state.hk_pressed = state.uk_pressed = state.rk_pressed = true;
        return;
    }
    // The combinations themselves come with replay saves and recordings.
}

void hotkey_thread(std::shared_ptr<Engine> engine) {
    KeyState keys;
    const KeyQuery is_down = [&keys](std::uint32_t vk) { return keys.is_down(vk); };
    HotkeyPollState state;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        poll_hotkeys_once(*engine, is_down, state);
    }
}

void start_hotkey_thread(std::shared_ptr<Engine> engine) {
    std::thread([engine = std::move(engine)]() mutable {
        try {
            hotkey_thread(std::move(engine));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrava: поток клавиш: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "kestrava: поток клавиш завершился с ошибкой\n");
        }
    }).detach();
}

}  // namespace kestrava
