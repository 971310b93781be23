/*
 * Decides which newly pressed key becomes a shortcut and stores it in the working settings.
 * begin_hotkey_capture records the keys already down, and each later poll looks for a key outside
 * that list, checks it against the other shortcuts and then assigns it or goes on waiting.
 * run_hotkey_capture wraps a poll with the key reading, the toast and the clean-up, while
 * poll_hotkey_capture touches only its arguments.
 */
#include "main/hotkey_capture.h"

#include <fmt/format.h>

#include <algorithm>

#include "main/repaint_schedule.h"
#include "notify/notify.h"
#include "platform/keys.h"
#include "theme/formatters.h"

namespace kestrava {

namespace {

// Both ends are included, so 0x70 to 0x7B gives 12 keys. The last code must be below the largest
// 32-bit value, or the counter would wrap and the loop never end.
std::vector<std::uint32_t> collect_key_range(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t key = first; key <= last && first <= last; ++key) keys.push_back(key);
    return keys;
}

// The result keeps the order of hotkey_capture_keys, on which the choice between simultaneous
// presses rests.
std::vector<std::uint32_t> keys_down(const KeyDown& down) {
    std::vector<std::uint32_t> pressed;
    for (const std::uint32_t key : hotkey_capture_keys()) {
        if (down(key)) pressed.push_back(key);
    }
    return pressed;
}

// The key codes of the other shortcuts; 0 stands for none.
std::vector<std::uint32_t> other_shortcut_keys(HotkeyTarget own, const Settings& working) {
    // Modifiers play no part in the comparison: a key used plain by one shortcut is also taken for
    // another with Ctrl. The target's own key is left out, so it can be pressed again to change
    // just its modifiers.
    std::vector<std::uint32_t> others;
    const auto add = [&](HotkeyTarget target, std::uint32_t key) {
        if (target != own && key != 0) others.push_back(key);
    };
    add(HotkeyTarget::SaveReplay, working.hk_key);
    add(HotkeyTarget::Record, working.rk_key);
    add(HotkeyTarget::PushToTalk, working.mic_mode == MicMode::PushToTalk ? working.ptt_key : 0);
    add(HotkeyTarget::SaveAndUpload, working.uk_key);
    return others;
}

void assign(HotkeyTarget target, std::uint32_t key, const KeyDown& down, Settings& working) {
    const bool ctrl = down(kVkControl);
    const bool alt = down(kVkAlt);
    const bool shift = down(kVkShift);
    const auto set = [&](std::uint32_t& k, bool& c, bool& a, bool& s) {
        k = key;
        c = ctrl;
        a = alt;
        s = shift;
    };
    switch (target) {
        case HotkeyTarget::SaveReplay:
            set(working.hk_key, working.hk_ctrl, working.hk_alt, working.hk_shift);
            break;
        case HotkeyTarget::Record:
            set(working.rk_key, working.rk_ctrl, working.rk_alt, working.rk_shift);
            break;
        case HotkeyTarget::PushToTalk:
            // Only the key is stored for this target; modifiers held during the press are dropped.
            working.ptt_key = key;
            break;
        case HotkeyTarget::SaveAndUpload:
            set(working.uk_key, working.uk_ctrl, working.uk_alt, working.uk_shift);
            break;
    }
}

}  // namespace

// Shift, Ctrl, Alt and Escape are absent on purpose of the poll: a modifier pressed alone leaves
// the capture waiting, and Escape cancels it.
std::vector<std::uint32_t> hotkey_capture_keys() {
    std::vector<std::uint32_t> keys = collect_key_range(0x70, 0x7B);
    for (const std::uint32_t key : {0x05u, 0x06u, 0x04u, 0x14u, 0x20u, 0x13u, 0x91u, 0x2Du, 0x24u,
                                    0x23u, 0x21u, 0x22u, 0xC0u}) {
        keys.push_back(key);
    }
    for (const std::uint32_t key : collect_key_range(0x41, 0x5A)) keys.push_back(key);
    for (const std::uint32_t key : collect_key_range(0x30, 0x39)) keys.push_back(key);
    return keys;
}

HotkeyCapture begin_hotkey_capture(HotkeyTarget target, std::uint8_t page, const KeyDown& down) {
    return HotkeyCapture{keys_down(down), target, page};
}

HotkeyPollOutcome poll_hotkey_capture(HotkeyCapture& capture, std::uint8_t settings_page,
                                      bool focused, const KeyDown& down, Settings& working) {
    if (settings_page != capture.page || !focused) return {HotkeyPollResult::Cancelled, 0, false};
    if (down(kVkEscape)) return {HotkeyPollResult::Cancelled, 0, true};
    std::vector<std::uint32_t> pressed = keys_down(down);
    const auto fresh = std::find_if(pressed.begin(), pressed.end(), [&](std::uint32_t key) {
        return std::find(capture.held.begin(), capture.held.end(), key) == capture.held.end();
    });
    if (fresh == pressed.end()) {
        // Replacing the list, not adding to it, lets a released key count again: a key held at the
        // start is ignored, drops out at the first poll that finds it up, and is fresh when next
        // pressed.
        capture.held = std::move(pressed);
        return {HotkeyPollResult::Waiting, 0, true};
    }
    const std::uint32_t key = *fresh;
    const auto others = other_shortcut_keys(capture.target, working);
    if (std::find(others.begin(), others.end(), key) != others.end()) {
        // The refused key joins the held ones, so keeping it down gives one warning and not one
        // per poll.
        capture.held = std::move(pressed);
        return {HotkeyPollResult::Conflict, key, true};
    }
    assign(capture.target, key, down, working);
    return {HotkeyPollResult::Assigned, key, true};
}

std::string hotkey_conflict_text(std::uint32_t key) {
    return fmt::format("{} уже занята\nВыберите другую клавишу", key_name(key));
}

bool hotkey_capture_blocks(bool capture_present,
                           std::optional<std::chrono::steady_clock::time_point> ended,
                           std::chrono::steady_clock::time_point now) {
    if (capture_present) return true;
    if (!ended) return false;
    // At 299 ms after the end this still blocks; at exactly 300 ms it no longer does.
    return now < *ended || now - *ended < std::chrono::milliseconds(300);
}

HotkeyPollOutcome run_hotkey_capture(std::optional<HotkeyCapture>& capture,
                                     std::uint8_t settings_page, bool focused, KeyState& keys,
                                     Settings& working, RepaintSchedule& schedule,
                                     std::optional<std::chrono::steady_clock::time_point>& ended) {
    // The default outcome is Waiting with nothing polled, so callers see neither an end nor a
    // conflict.
    if (!capture) return {};
    keys.begin_poll();
    const HotkeyPollOutcome outcome = poll_hotkey_capture(
        *capture, settings_page, focused, [&keys](std::uint32_t vk) { return keys.is_down(vk); },
        working);
    keys.end_poll();
    if (outcome.polled) schedule.request_pass_within(std::chrono::milliseconds(16));
    if (outcome.result == HotkeyPollResult::Conflict) {
        show_toast(ToastKind::Warning, hotkey_conflict_text(outcome.key));
    }
    if (outcome.ended()) {
        capture.reset();
        ended = schedule.now();
    }
    return outcome;
}

}  // namespace kestrava
