// Re-assigning a hotkey by pressing it in the window: the keys a capture can assign,
// the capture's state and its poll. The poll's decisions are a function of the
// capture, the keys down now and the working copy of the settings; run_hotkey_capture
// reads the keys through a KeyState and carries out the outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace kestrava {

class KeyState;
class RepaintSchedule;

// Which shortcut a capture assigns.
enum class HotkeyTarget : std::uint8_t {
    SaveReplay = 0,
    Record = 1,
    PushToTalk = 2,
    SaveAndUpload = 3
};

struct HotkeyCapture {
    std::vector<std::uint32_t> held;  // keys down at the last poll; never taken as the new key
    HotkeyTarget target = HotkeyTarget::SaveReplay;
    std::uint8_t page = 0;  // the settings page it belongs to
};

// Virtual-key codes of the keys that matter to a capture.
inline constexpr std::uint32_t kVkEscape = 0x1B;
inline constexpr std::uint32_t kVkShift = 0x10;
inline constexpr std::uint32_t kVkControl = 0x11;
inline constexpr std::uint32_t kVkAlt = 0x12;

// The 61 keys a capture can assign, in the order that decides which wins when several
// go down in one poll: F1-F12, the extra and middle mouse buttons, the named keys,
// A-Z, 0-9.
std::vector<std::uint32_t> hotkey_capture_keys();

// Whether a key is down now.
using KeyDown = std::function<bool(std::uint32_t)>;

// A capture for `target` begun on settings page `page`: the keys down now are held.
HotkeyCapture begin_hotkey_capture(HotkeyTarget target, std::uint8_t page, const KeyDown& down);

// What one poll decided.
enum class HotkeyPollResult : std::uint8_t {
    Waiting,    // no new key; the capture goes on
    Conflict,   // the new key belongs to another shortcut; warn, the capture goes on
    Assigned,   // the new key is written into the working copy; the capture ended
    Cancelled,  // Escape, another page or lost focus; the capture ended, nothing written
};

struct HotkeyPollOutcome {
    HotkeyPollResult result = HotkeyPollResult::Waiting;
    std::uint32_t key = 0;  // the conflicting or assigned key
    bool polled = false;    // the keyboard was read (the capture wants a pass within 16 ms)

    bool ended() const {
        return result == HotkeyPollResult::Assigned || result == HotkeyPollResult::Cancelled;
    }
};

// One poll: cancels when `settings_page` is not the capture's page or the window lacks
// the focus (without reading keys), or when Escape is down; otherwise takes the first
// key down now that is not held, warns when another shortcut of the working copy uses
// it (the push-to-talk key only in the PushToTalk microphone mode) and else writes it
// with the modifiers down now. `held` becomes the keys down now unless the capture
// ended.
HotkeyPollOutcome poll_hotkey_capture(HotkeyCapture& capture, std::uint8_t settings_page,
                                      bool focused, const KeyDown& down, Settings& working);

// The warning shown when the pressed key is taken.
std::string hotkey_conflict_text(std::uint32_t key);

// While a capture exists and for 300 ms after one ended, the window's own shortcuts
// stay off; a clock that went back counts as within the 300 ms.
bool hotkey_capture_blocks(bool capture_present,
                           std::optional<std::chrono::steady_clock::time_point> ended,
                           std::chrono::steady_clock::time_point now);

// The capture step of a pass: polls through `keys` (one begin_poll/end_poll pair),
// asks for the next pass within 16 ms while polling, shows the conflict warning, and
// on the end drops the capture and stamps `ended` with the schedule's clock.
HotkeyPollOutcome run_hotkey_capture(std::optional<HotkeyCapture>& capture,
                                     std::uint8_t settings_page, bool focused, KeyState& keys,
                                     Settings& working, RepaintSchedule& schedule,
                                     std::optional<std::chrono::steady_clock::time_point>& ended);

}  // namespace kestrava
