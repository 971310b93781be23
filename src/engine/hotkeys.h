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

// Virtual-key codes of the modifiers; each reports either the left or the right key.
inline constexpr std::uint32_t kVkShift = 0x10;
inline constexpr std::uint32_t kVkControl = 0x11;
inline constexpr std::uint32_t kVkMenu = 0x12;  // Alt

// The combinations that went down in one poll.
struct HotkeyFires {
    bool save = false;         // hk: save a replay
    bool save_upload = false;  // uk: save a replay and upload it
    bool record = false;       // rk: start or stop an ordinary recording

    bool operator==(const HotkeyFires&) const = default;
};

// Whether a combination is held: its key, and each modifier whose flag is set
// (a modifier without its flag is not looked at). Code 0 is never held.
bool combination_down(const KeyQuery& is_down, std::uint32_t key, bool ctrl, bool alt, bool shift);

// The edges of one poll: for hk, uk and rk in this order, fires when held now and not
// at the last poll; the previous states are updated.
HotkeyFires combination_edges(const HotkeyValues& values, const KeyQuery& is_down,
                              HotkeyPollState& state);

// One poll after its sleep: reads hotkeys_suspended, copies the values, sets ptt_down
// (also while suspended); while suspended every combination counts as held, so one
// held across the suspension must be pressed again. Gives the combinations that went
// down.
HotkeyFires poll_hotkeys_once(Engine& engine, const KeyQuery& is_down, HotkeyPollState& state);

// Runs the actions of one poll: replay saves on this thread, the recording toggle on a
// detached thread of its own.
void run_hotkey_actions(const std::shared_ptr<Engine>& engine, HotkeyFires fires);

// The thread body: polls every 15 ms for as long as the process lives.
void hotkey_thread(std::shared_ptr<Engine> engine);

// Starts hotkey_thread, detached.
void start_hotkey_thread(std::shared_ptr<Engine> engine);

}  // namespace kestrava
