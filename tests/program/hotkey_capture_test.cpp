/*
 * Drives the hotkey capture with scripted sets of pressed keys in place of a keyboard. A table
 * case begins a capture, feeds it polls in order, compares the outcome of each and finally checks
 * the target's fields in a Settings working copy. The capture remembers held keys from one poll to
 * the next, so the order of polls within a case matters. Separate tests fix the order of
 * assignable keys, the conflict message and the period in which shortcuts stay blocked.
 */
#include "main/hotkey_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "theme/formatters.h"

namespace kestrava {
namespace {

using Keys = std::set<std::uint32_t>;
using R = HotkeyPollResult;
using namespace std::chrono_literals;

constexpr std::uint32_t F5 = 0x74, F7 = 0x76, F9 = 0x78, F10 = 0x79, A = 0x41, Ctrl = kVkControl,
                        Alt = kVkAlt, Shift = kVkShift, Esc = kVkEscape, Mouse4 = 0x05;

// Keeps a reference, not a copy, so the set must outlive the returned callable. The sets passed in
// here live in the case table for the whole test.
KeyDown down_of(const Keys& keys) {
    return [&keys](std::uint32_t vk) { return keys.contains(vk); };
}

// Position is priority when two new keys arrive in one poll, so the landmarks matter. They leave
// 25 places before the letters, then room for 26 letters and 10 digits: 25 + 26 + 10 = 61.
TEST(HotkeyCaptureKeysTest, SixtyOneNamedKeysInPriorityOrder) {
    const auto keys = hotkey_capture_keys();
    ASSERT_EQ(keys.size(), 61u);
    EXPECT_EQ(keys.front(), 0x70u);
    EXPECT_EQ(keys[11], 0x7Bu);
    EXPECT_EQ(keys[12], 0x05u);
    EXPECT_EQ(keys[24], 0xC0u);
    EXPECT_EQ(keys[25], 0x41u);
    EXPECT_EQ(keys.back(), 0x39u);
    // A set drops duplicates, so an unchanged size proves that each key is listed once.
    EXPECT_EQ(std::set<std::uint32_t>(keys.begin(), keys.end()).size(), 61u);
    for (const std::uint32_t key : keys) {
        EXPECT_NE(key_name(key).substr(0, 2), "0x") << key;
        // Modifiers are stored as flags beside a key and Escape cancels, so none of them may turn
        // up as a key to assign.
        for (const std::uint32_t never : {Ctrl, Alt, Shift, Esc, 0x0Du, 0x09u, 0x01u, 0x02u}) {
            EXPECT_NE(key, never);
        }
    }
}

// One poll: the keys down and the outcome expected from it. The expected key stays 0 for Waiting
// and Cancelled, and the last two flags simulate leaving the page or losing focus.
struct Poll {
    Keys down;
    R result;
    std::uint32_t key = 0;
    bool other_page = false;
    bool unfocused = false;
};

// Keys in at_start are down before the capture begins. Where nothing gets assigned, the expected
// fields are the target's defaults, such as F10 with Ctrl and Shift for SaveReplay.
struct Case {
    const char* name;
    HotkeyTarget target;
    MicMode mic;
    Keys at_start;
    std::vector<Poll> polls;
    // After the last poll: the target's key and its Ctrl, Alt, Shift flags.
    std::uint32_t key;
    bool ctrl, alt, shift;
};

// The target's fields of the working copy.
std::tuple<std::uint32_t, bool, bool, bool> target_fields(const Settings& s, HotkeyTarget target) {
    switch (target) {
        case HotkeyTarget::SaveReplay:
            return {s.hk_key, s.hk_ctrl, s.hk_alt, s.hk_shift};
        case HotkeyTarget::Record:
            return {s.rk_key, s.rk_ctrl, s.rk_alt, s.rk_shift};
        case HotkeyTarget::PushToTalk:
            // Push-to-talk has a key only, so the flags are constant and its case expects false
            // for all three.
            return {s.ptt_key, false, false, false};
        case HotkeyTarget::SaveAndUpload:
            return {s.uk_key, s.uk_ctrl, s.uk_alt, s.uk_shift};
    }
    return {};
}

// A poll acts on keys that are newly down, not on all that are down. In the conflict case F9 warns
// once, is silent while held, and warns again after a release. The last poll has F9 and A down,
// but F9 is already known, so A is assigned. With A and F5 both new, F5 wins because function keys
// come before letters in the list.
TEST(HotkeyCapturePollTest, KeySequences) {
    // The defaults: save Ctrl+Shift+F10, record Ctrl+Shift+F9, upload Ctrl+Shift+F11,
    // push-to-talk the first extra mouse button.
    const Case cases[] = {
        {"modifiers are read when the key is first seen",
         HotkeyTarget::SaveReplay,
         MicMode::Off,
         {},
         {{{Ctrl}, R::Waiting}, {{Ctrl, Alt, F7}, R::Assigned, F7}},
         F7,
         true,
         true,
         false},
        {"a modifier pressed after the key does not count",
         HotkeyTarget::Record,
         MicMode::Off,
         {},
         {{{F5}, R::Assigned, F5}},
         F5,
         false,
         false,
         false},
        {"a key held at the start counts only after release and a new press",
         HotkeyTarget::SaveReplay,
         MicMode::Off,
         {F7},
         {{{F7}, R::Waiting}, {{F7, Shift}, R::Waiting}, {{}, R::Waiting}, {{F7}, R::Assigned, F7}},
         F7,
         false,
         false,
         false},
        {"another shortcut's key warns once while held and the capture goes on",
         HotkeyTarget::SaveReplay,
         MicMode::Off,
         {},
         {{{F9}, R::Conflict, F9},
          {{F9}, R::Waiting},
          {{}, R::Waiting},
          {{F9, Alt}, R::Conflict, F9},
          {{F9, A}, R::Assigned, A}},
         A,
         false,
         false,
         false},
        {"the own shortcut's key is free",
         HotkeyTarget::Record,
         MicMode::Off,
         {},
         {{{Ctrl, F9}, R::Assigned, F9}},
         F9,
         true,
         false,
         false},
        {"the push-to-talk key is free outside its mode",
         HotkeyTarget::SaveReplay,
         MicMode::Always,
         {},
         {{{Mouse4}, R::Assigned, Mouse4}},
         Mouse4,
         false,
         false,
         false},
        {"the push-to-talk key is taken in its mode",
         HotkeyTarget::SaveReplay,
         MicMode::PushToTalk,
         {},
         {{{Mouse4}, R::Conflict, Mouse4}},
         F10,
         true,
         false,
         true},
        {"a push-to-talk capture is refused the shortcuts' keys and takes no modifiers",
         HotkeyTarget::PushToTalk,
         MicMode::PushToTalk,
         {},
         {{{F10}, R::Conflict, F10}, {{Ctrl, A}, R::Assigned, A}},
         A,
         false,
         false,
         false},
        {"two new keys in one poll: the earlier in the list wins",
         HotkeyTarget::SaveAndUpload,
         MicMode::Off,
         {},
         {{{A, F5}, R::Assigned, F5}},
         F5,
         false,
         false,
         false},
        {"keys that cannot be assigned are ignored",
         HotkeyTarget::SaveReplay,
         MicMode::Off,
         {},
         {{{Ctrl, Alt, Shift, 0x0D, 0x09, 0x25, 0x60, 0x01}, R::Waiting}},
         F10,
         true,
         false,
         true},
        {"Escape cancels and writes nothing",
         HotkeyTarget::SaveReplay,
         MicMode::Off,
         {},
         {{{Esc, F7}, R::Cancelled}},
         F10,
         true,
         false,
         true},
        {"another page cancels",
         HotkeyTarget::SaveReplay,
         MicMode::Off,
         {},
         {{{F7}, R::Cancelled, 0, true}},
         F10,
         true,
         false,
         true},
        {"lost focus cancels",
         HotkeyTarget::SaveReplay,
         MicMode::Off,
         {},
         {{{F7}, R::Cancelled, 0, false, true}},
         F10,
         true,
         false,
         true},
    };
    // Must differ from 1, the page passed in when a poll simulates another page.
    constexpr std::uint8_t kPage = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings for each case: the conflicts and the untouched results both rely on the
        // default shortcuts.
        Settings working;
        working.mic_mode = c.mic;
        HotkeyCapture capture = begin_hotkey_capture(c.target, kPage, down_of(c.at_start));
        // The set yields codes in ascending order. With at most one start key per case, the order
        // of the held list is not tested here.
        EXPECT_EQ(capture.held, std::vector<std::uint32_t>(c.at_start.begin(), c.at_start.end()));
        for (std::size_t i = 0; i < c.polls.size(); ++i) {
            const Poll& poll = c.polls[i];
            const HotkeyPollOutcome outcome = poll_hotkey_capture(
                capture, poll.other_page ? 1 : kPage, !poll.unfocused, down_of(poll.down), working);
            EXPECT_EQ(outcome.result, poll.result) << "poll " << i;
            EXPECT_EQ(outcome.key, poll.key) << "poll " << i;
            // Leaving the page or losing focus cancels without reading the keys, whereas a cancel
            // by Escape still counts as polled.
            EXPECT_EQ(outcome.polled, !poll.other_page && !poll.unfocused) << "poll " << i;
            // Only Assigned and Cancelled end a capture, and only as a case's last poll. A case
            // may stop on Conflict or Waiting with its capture still open.
            EXPECT_EQ(outcome.ended(), i + 1 == c.polls.size() && (poll.result == R::Assigned ||
                                                                   poll.result == R::Cancelled));
        }
        EXPECT_EQ(target_fields(working, c.target), std::make_tuple(c.key, c.ctrl, c.alt, c.shift));
        // A capture may write only its own target, so record's default F9 has to survive the other
        // targets' cases.
        if (c.target != HotkeyTarget::Record) {
            EXPECT_EQ(working.rk_key, F9);
        }
    }
}

// The message names the key on its first line and asks for another key on the second.
TEST(HotkeyCaptureTest, ConflictText) {
    EXPECT_EQ(hotkey_conflict_text(F9), "F9 уже занята\nВыберите другую клавишу");
}

// An open capture blocks whatever the times say. After it ends the block lasts 300 ms, the end
// excluded: 299 ms is blocked, 300 ms is not. A time before the end is still blocked, and a
// missing end time must not be read as an end at clock zero.
TEST(HotkeyCaptureTest, ShortcutsStayOffDuringAndShortlyAfterACapture) {
    const std::chrono::steady_clock::time_point t0{10s};
    const struct {
        bool present;
        std::optional<std::chrono::steady_clock::time_point> ended;
        std::chrono::steady_clock::time_point now;
        bool blocked;
    } cases[] = {
        {false, std::nullopt, t0, false},
        {true, std::nullopt, t0, true},
        {false, t0, t0 + 299ms, true},
        {false, t0, t0 + 300ms, false},
        {false, t0, t0 - 5s, true},
        {true, t0, t0 + 10s, true},
        {false, std::nullopt, std::chrono::steady_clock::time_point{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotkey_capture_blocks(c.present, c.ended, c.now), c.blocked)
            << c.present << " " << (c.now - t0).count();
    }
}

}  // namespace
}  // namespace kestrava
