// The hotkey combinations on a scripted key source: edges, modifiers, suspension and
// settings changes between polls; runs of input events through the same rules; the
// push-to-talk minimum.
#include "engine/hotkeys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <set>
#include <vector>

#include "engine/engine.h"
#include "engine_saves_support.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

// Key codes as the settings and the key query use them. The event tests further down use X
// keycodes instead, so the two sets must not be mixed: F10 is 121 here and KEY_F10 + 8 there.
constexpr std::uint32_t kF9 = 120, kF10 = 121, kF11 = 122, kMouse4 = 5;

struct Keys {
    std::set<std::uint32_t> held;
    // The query looks into held when it is called, so it sees a set assigned later, and this
    // object must outlive it.
    KeyQuery query() const {
        return [this](std::uint32_t vk) { return held.contains(vk); };
    }
};

// Plain default settings: Ctrl+Shift with F10 saves, with F11 saves and uploads, with F9 records.
// The expected values in the tables rest on these.
HotkeyValues ctrl_shift_defaults() { return hotkey_values(Settings{}); }

// Each step is one poll. The state remembers between polls which combinations were down, and a
// combination fires when it goes from up to down, not while it stays down.
TEST(HotkeysEdges, Table) {
    struct Step {
        std::set<std::uint32_t> held;
        HotkeyFires want;
    };
    struct Case {
        const char* what;
        HotkeyValues values;
        std::vector<Step> steps;
    };
    HotkeyValues alt_f10 = ctrl_shift_defaults();
    // A cleared flag means the modifier is not required, not that it must be up: with Alt+F10 set,
    // Ctrl+Alt+F10 fires too.
    alt_f10.hk_ctrl = false;
    alt_f10.hk_shift = false;
    alt_f10.hk_alt = true;
    HotkeyValues ctrl_alt_f10 = alt_f10;
    ctrl_alt_f10.hk_ctrl = true;
    HotkeyValues same = ctrl_shift_defaults();
    same.uk_key = same.hk_key;
    HotkeyValues zero = ctrl_shift_defaults();
    // The matching case puts 0 itself into the held set, so a plain lookup of the key would
    // succeed; save must still not fire.
    zero.hk_key = 0;
    const HotkeyFires none{}, save{true, false, false};
    // 67 polls of 15 ms: held for a second.
    std::vector<Step> held_a_second(67, Step{{kVkControl, kVkShift, kF10}, none});
    // The first poll sees the keys go down; the other 66 find them already down and expect
    // nothing.
    held_a_second[0].want = save;
    const Case cases[] = {
        {"extra modifier held", ctrl_alt_f10, {{{kVkControl, kVkMenu, kVkShift, kF10}, save}}},
        {"unflagged modifier not looked at", alt_f10, {{{kVkControl, kVkMenu, kF10}, save}}},
        {"held for a second fires once", ctrl_shift_defaults(), held_a_second},
        {"key again with modifiers held",
         ctrl_shift_defaults(),
         {{{kVkControl, kVkShift, kF10}, save},
          {{kVkControl, kVkShift}, none},
          {{kVkControl, kVkShift, kF10}, save}}},
        {"Ctrl+F10 alone", ctrl_shift_defaults(), {{{kVkControl, kF10}, none}}},
        {"F9 and F11",
         ctrl_shift_defaults(),
         {{{kVkControl, kVkShift, kF9, kF11}, {false, true, true}}}},
        {"hk = uk: both, plain first", same, {{{kVkControl, kVkShift, kF10}, {true, true, false}}}},
        {"code 0 never", zero, {{{0, kVkControl, kVkShift}, none}}},
    };
    for (const auto& c : cases) {
        // A fresh state has nothing down, so keys held at the first step count as a press.
        HotkeyPollState state;
        Keys keys;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            keys.held = c.steps[i].held;
            EXPECT_EQ(combination_edges(c.values, keys.query(), state), c.steps[i].want)
                << c.what << " step " << i;
        }
    }
}

TEST(HotkeysPoll, SuspensionSettingsAndPushToTalk) {
    test::ScratchDir dir;
    auto engine = test::make_save_engine(dir / "data", std::nullopt, dir / "media", 30);
    engine->settings.lock()->ptt_key = kMouse4;
    HotkeyPollState state;
    Keys keys;

    engine->hotkeys_suspended = true;
    keys.held = {kVkControl, kVkShift, kF10, kMouse4};
    // Nothing fires, yet the poll must still note in state that the combination is down. Otherwise
    // the first poll after the suspension would take the held keys for a new press.
    EXPECT_EQ(poll_hotkeys_once(*engine, keys.query(), state), HotkeyFires{});
    EXPECT_TRUE(engine->ptt_down->load());  // push-to-talk follows while suspended
    engine->hotkeys_suspended = false;
    // Held across the end of the suspension: nothing until pressed again.
    EXPECT_EQ(poll_hotkeys_once(*engine, keys.query(), state), HotkeyFires{});
    // Letting go of F10 alone is enough for save to fire again; the modifiers may stay down. The
    // mouse button goes up here too, which ends push-to-talk.
    keys.held = {kVkControl, kVkShift};
    EXPECT_FALSE(poll_hotkeys_once(*engine, keys.query(), state).save);
    EXPECT_FALSE(engine->ptt_down->load());
    keys.held = {kVkControl, kVkShift, kF10};
    EXPECT_TRUE(poll_hotkeys_once(*engine, keys.query(), state).save);

    // A changed key counts from the next poll on.
    engine->settings.lock()->hk_key = kF9;
    // This poll has neither F10 nor F9 down, so the F9 that follows is a press of its own and not
    // the old one continued.
    keys.held = {kVkControl, kVkShift};
    poll_hotkeys_once(*engine, keys.query(), state);
    keys.held = {kVkControl, kVkShift, kF9};
    auto fires = poll_hotkeys_once(*engine, keys.query(), state);
    EXPECT_TRUE(fires.save);
    EXPECT_TRUE(fires.record);  // F9 is the recording key too
}

// X keycodes (evdev code + 8) and X buttons as raw events name them.
constexpr std::uint32_t kCtrlL = KEY_LEFTCTRL + 8, kCtrlR = KEY_RIGHTCTRL + 8,
                        kShiftL = KEY_LEFTSHIFT + 8, kShiftR = KEY_RIGHTSHIFT + 8,
                        kKeyF9 = KEY_F9 + 8, kKeyF10 = KEY_F10 + 8, kKeyF11 = KEY_F11 + 8;

InputEvent down(std::uint32_t keycode) { return InputEvent::key(true, keycode); }
InputEvent up(std::uint32_t keycode) { return InputEvent::key(false, keycode); }
// A reading carries the whole held set and not one change: a key left out of it counts as up, even
// if its release was never reported.
InputEvent reading(std::initializer_list<std::uint32_t> keycodes) {
    HeldInputs held;
    for (const std::uint32_t k : keycodes) held.keys.set(k);
    return InputEvent::reread(held);
}

// Both held and state live through the batches of one case, so a later batch starts from the keys
// the earlier one left down.
TEST(HotkeysEvents, Table) {
    struct Count {
        int saves = 0, uploads = 0, records = 0;
        bool operator==(const Count&) const = default;
    };
    struct Batch {
        std::vector<InputEvent> events;  // arriving together, in this order
        Count want;
        // A suspended batch fires nothing but still updates held and state. That is why the empty
        // batch after it, with F10 still down, expects no save.
        bool suspended = false;
    };
    struct Case {
        const char* what;
        std::vector<Batch> batches;
    };
    const Count none{}, save{1, 0, 0};
    // The rules run after single events, not just on the set a batch ends with. The first case
    // ends with nothing held and still saves once; in the second F10 goes down twice under held
    // modifiers, which makes 2 saves.
    const Case cases[] = {
        {"press and release in one batch",
         {{{down(kCtrlL), down(kShiftL), down(kKeyF10), up(kKeyF10), up(kShiftL), up(kCtrlL)},
           save}}},
        {"two taps in one batch",
         {{{down(kCtrlL), down(kShiftL), down(kKeyF10), up(kKeyF10), down(kKeyF10), up(kKeyF10)},
           {2, 0, 0}}}},
        {"modifiers let go before the key",
         {{{down(kCtrlL), down(kShiftL), down(kKeyF10), up(kCtrlL), up(kShiftL), up(kKeyF10)},
           save}}},
        {"key first, modifiers after", {{{down(kKeyF10), down(kShiftL), down(kCtrlL)}, save}}},
        {"repeated press while held fires once",
         {{{down(kCtrlL), down(kShiftL), down(kKeyF10), down(kKeyF10)}, save},
          {{down(kKeyF10)}, none}}},
        {"right-side modifiers, upload and recording",
         {{{down(kCtrlR), down(kShiftR), down(kKeyF11), up(kKeyF11), down(kKeyF9), up(kKeyF9)},
           {0, 1, 1}}}},
        {"Ctrl+F10 alone", {{{down(kCtrlL), down(kKeyF10), up(kKeyF10)}, none}}},
        {"held across a reconnect: not again",
         {{{down(kCtrlL), down(kShiftL), down(kKeyF10)}, save},
          {{reading({kCtrlL, kShiftL, kKeyF10})}, none}}},
        {"released while events were lost: the next press counts",
         {{{down(kCtrlL), down(kShiftL), down(kKeyF10)}, save},
          {{reading({kCtrlL, kShiftL})}, none},
          {{down(kKeyF10)}, save}}},
        {"held at the first reading fires", {{{reading({kCtrlL, kShiftL, kKeyF10})}, save}}},
        {"tapped while suspended, still held after",
         {{{down(kCtrlL), down(kShiftL), down(kKeyF10), up(kKeyF10), down(kKeyF10)}, none, true},
          {{}, none},
          {{up(kKeyF10), down(kKeyF10)}, save}}},
    };
    const HotkeyValues values = ctrl_shift_defaults();
    for (const auto& c : cases) {
        HeldInputs held;
        HotkeyPollState state;
        for (std::size_t i = 0; i < c.batches.size(); ++i) {
            const Batch& b = c.batches[i];
            Count got;
            // One batch can report several fires, so the flags are added up, true as 1, instead of
            // being stored.
            hotkey_batch(values, b.suspended, b.events, held, state, [&](HotkeyFires f) {
                got.saves += f.save;
                got.uploads += f.save_upload;
                got.records += f.record;
            });
            EXPECT_EQ(got, b.want) << c.what << " batch " << i << ": " << got.saves << " "
                                   << got.uploads << " " << got.records;
        }
    }
}

// A changed setting counts in the next wake-up even without an event: the rules run
// once on the held set as it stands.
TEST(HotkeysEvents, ChangedKeyCountsWithoutAnEvent) {
    HotkeyValues values = ctrl_shift_defaults();
    HeldInputs held;
    HotkeyPollState state;
    int saves = 0;
    const auto count = [&](HotkeyFires f) { saves += f.save; };
    // F9 is still the recording key alone here, so no save is counted, but held keeps F9 down for
    // the next call.
    hotkey_batch(values, false, std::vector{down(kCtrlL), down(kShiftL), down(kKeyF9)}, held, state,
                 count);
    EXPECT_EQ(saves, 0);
    values.hk_key = kF9;
    hotkey_batch(values, false, {}, held, state, count);
    EXPECT_EQ(saves, 1);
}

// The times are made-up values passed to update, so the test checks exact limits without sleeping.
TEST(PushToTalkLatch, ShortTapLastsTheMinimumLongHoldEndsAtRelease) {
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    PushToTalkLatch tap;
    EXPECT_FALSE(tap.update(false, t0));
    EXPECT_TRUE(tap.update(true, t0));
    EXPECT_FALSE(tap.deadline());
    EXPECT_TRUE(tap.update(false, t0 + 5ms)) << "a tap stays down for the minimum";
    ASSERT_TRUE(tap.deadline());
    // The minimum runs from the press at t0, not from the release seen 5 ms later.
    EXPECT_EQ(*tap.deadline(), t0 + kPushToTalkMinimum);
    EXPECT_TRUE(tap.update(false, t0 + kPushToTalkMinimum - 1ms));
    // The limit itself is already outside the minimum: 1 ms earlier the latch is down, at the
    // deadline it is up.
    EXPECT_FALSE(tap.update(false, t0 + kPushToTalkMinimum));
    EXPECT_FALSE(tap.deadline());

    PushToTalkLatch hold;
    EXPECT_TRUE(hold.update(true, t0));
    EXPECT_TRUE(hold.update(true, t0 + 2s));
    EXPECT_FALSE(hold.update(false, t0 + 2s)) << "a long hold ends at its release";
    EXPECT_FALSE(hold.deadline());
    EXPECT_TRUE(hold.update(true, t0 + 3s));
}

}  // namespace
}  // namespace kestrava
