// The hotkey thread: every 15 ms it reads the keys the settings name, without any
// registration with the desktop, and publishes whether the push-to-talk key is
// held for the sound pump.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/settings.h"

namespace kestrava {

struct Engine;

// The thirteen values one poll works with, copied under the settings lock.
struct HotkeyValues {
    std::uint32_t hk_key = 0;
    bool hk_ctrl = false, hk_alt = false, hk_shift = false;
    std::uint32_t rk_key = 0;
    bool rk_ctrl = false, rk_alt = false, rk_shift = false;
    std::uint32_t uk_key = 0;
    bool uk_ctrl = false, uk_alt = false, uk_shift = false;
    std::uint32_t ptt_key = 0;
};

HotkeyValues hotkey_values(const Settings& settings);

// Whether a virtual-key code is held now.
using KeyQuery = std::function<bool(std::uint32_t vk)>;

// What one poll keeps from the last.
struct HotkeyPollState {
    bool hk_pressed = false;
    bool uk_pressed = false;
    bool rk_pressed = false;
};

// One poll after its sleep: reads hotkeys_suspended, copies the values and sets
// ptt_down (also while suspended).
void poll_hotkeys_once(Engine& engine, const KeyQuery& is_down, HotkeyPollState& state);

// The thread body: polls every 15 ms for as long as the process lives.
void hotkey_thread(std::shared_ptr<Engine> engine);

// Starts hotkey_thread, detached.
void start_hotkey_thread(std::shared_ptr<Engine> engine);

}  // namespace kestrava
