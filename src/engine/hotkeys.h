// The hotkey thread: it follows the keys and mouse buttons through XInput 2 raw
// events, without any registration with the desktop, runs the combinations' edge
// rules on every event, and publishes whether the push-to-talk key is held for the
// sound pump. It sleeps until an event, a wake-up or a deadline of its own; a server
// without raw events gets the old reading of the keys every 15 ms instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "engine/settings.h"
#include "platform/held_inputs.h"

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

// The edges, unless suspended: while suspended every combination counts as held (so
// one held across the suspension must be pressed again) and nothing fires.
HotkeyFires suspended_or_edges(const HotkeyValues& values, bool suspended, const KeyQuery& is_down,
                               HotkeyPollState& state);

// One poll after its sleep: reads hotkeys_suspended, copies the values, sets ptt_down
// (also while suspended) and gives the combinations that went down.
HotkeyFires poll_hotkeys_once(Engine& engine, const KeyQuery& is_down, HotkeyPollState& state);

// The rules over one wake-up of the event loop: once on the held set as it stands (a
// changed suspension or setting counts at once), then after each event in order, the
// held set following the events. `step` runs after each of these with what fired, often
// nothing. Fed every event, a press and its release that arrive together still make
// one press.
void hotkey_batch(const HotkeyValues& values, bool suspended, std::span<const InputEvent> events,
                  HeldInputs& held, HotkeyPollState& state,
                  const std::function<void(HotkeyFires)>& step);

// Push-to-talk as the sound pump sees it: down from a press until the key is
// released, and at least kPushToTalkMinimum, so that a tap shorter than one block of
// the pump still opens the microphone.
inline constexpr std::chrono::milliseconds kPushToTalkMinimum{50};

class PushToTalkLatch {
   public:
    using Clock = std::chrono::steady_clock;
    // The flag once the key is seen held or not at `now`.
    bool update(bool held, Clock::time_point now);
    // When update() must run again: the end of a short press's minimum.
    std::optional<Clock::time_point> deadline() const;

   private:
    bool held_ = false;
    bool down_ = false;
    Clock::time_point pressed_at_{};
};

// Runs the actions of one poll or event: replay saves on this thread, the recording
// toggle on a detached thread of its own.
void run_hotkey_actions(const std::shared_ptr<Engine>& engine, HotkeyFires fires);

// Makes the hotkey thread read the settings again; whoever changes a hotkey or the
// push-to-talk key calls it.
void wake_hotkeys(Engine& engine);

class KeyEvents;

struct HotkeyLoop {
    std::function<void(HotkeyFires)> act;  // the actions of each event that fired
    // How long after a lost or failed connection the next try comes.
    std::chrono::milliseconds reconnect_pause{1000};
};

enum class HotkeyLoopEnd {
    Stopped,      // hotkeys_stop was set
    NoRawEvents,  // the server lacks XInput 2.1 raw events: poll instead
};

// The event loop: sleeps in poll on the X connection and the engine's hotkey wake-up,
// with no other wake-up than the deadlines of the push-to-talk minimum and of a
// reconnection. After each wake it copies the suspension and the settings, runs the
// rules once on the held set as it stands (so a changed setting counts at once) and
// then after each event in order, and publishes ptt_down and held_inputs.
HotkeyLoopEnd run_hotkey_events(Engine& engine, KeyEvents& events, const HotkeyLoop& loop);

// The old loop for servers without raw events: reads the keys every 15 ms until
// hotkeys_stop is set.
void run_hotkey_poll(Engine& engine, const HotkeyLoop& loop);

// The thread body: the event loop, else the poll, until hotkeys_stop is set.
void hotkey_thread(std::shared_ptr<Engine> engine);

// Starts hotkey_thread, detached.
void start_hotkey_thread(std::shared_ptr<Engine> engine);

}  // namespace kestrava
