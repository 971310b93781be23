#include "engine/hotkeys.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "engine/engine.h"
#include "engine/recording.h"
#include "engine/replay_save.h"
#include "notify/notify.h"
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

bool combination_down(const KeyQuery& is_down, std::uint32_t key, bool ctrl, bool alt, bool shift) {
    if (key == 0 || !is_down(key)) return false;
    if (ctrl && !is_down(kVkControl)) return false;
    if (alt && !is_down(kVkMenu)) return false;
    if (shift && !is_down(kVkShift)) return false;
    return true;
}

HotkeyFires combination_edges(const HotkeyValues& v, const KeyQuery& is_down,
                              HotkeyPollState& state) {
    HotkeyFires fires;
    auto edge = [&](bool pressed, bool& previous) {
        const bool fired = pressed && !previous;
        previous = pressed;
        return fired;
    };
    fires.save = edge(combination_down(is_down, v.hk_key, v.hk_ctrl, v.hk_alt, v.hk_shift),
                      state.hk_pressed);
    fires.save_upload = edge(combination_down(is_down, v.uk_key, v.uk_ctrl, v.uk_alt, v.uk_shift),
                             state.uk_pressed);
    fires.record = edge(combination_down(is_down, v.rk_key, v.rk_ctrl, v.rk_alt, v.rk_shift),
                        state.rk_pressed);
    return fires;
}

void run_hotkey_actions(const std::shared_ptr<Engine>& engine, HotkeyFires fires) {
    if (fires.save) request_replay_save(engine, false);
    if (fires.save_upload) request_replay_save(engine, true);
    if (fires.record) {
        try {
            std::thread(toggle_recording_thread, engine).detach();
        } catch (const std::exception& e) {
            play_sound(false);
            std::fprintf(stderr, "kestrava: поток записи не запущен: %s\n", e.what());
        }
    }
}

HotkeyFires poll_hotkeys_once(Engine& engine, const KeyQuery& is_down, HotkeyPollState& state) {
    const bool suspended = engine.hotkeys_suspended.load(std::memory_order_relaxed);
    const HotkeyValues values = hotkey_values(*engine.settings.lock());
    engine.ptt_down->store(values.ptt_key != 0 && is_down(values.ptt_key),
                           std::memory_order_relaxed);
    if (suspended) {
        state.hk_pressed = state.uk_pressed = state.rk_pressed = true;
        return {};
    }
    return combination_edges(values, is_down, state);
}

void hotkey_thread(std::shared_ptr<Engine> engine) {
    KeyState keys;
    const KeyQuery is_down = [&keys](std::uint32_t vk) { return keys.is_down(vk); };
    HotkeyPollState state;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        keys.begin_poll();
        const HotkeyFires fires = poll_hotkeys_once(*engine, is_down, state);
        keys.end_poll();
        run_hotkey_actions(engine, fires);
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
