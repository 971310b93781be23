// The hotkey combinations on a scripted key source: edges, modifiers, suspension and
// settings changes between polls.
#include "engine/hotkeys.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/engine.h"
#include "engine_saves_support.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

constexpr std::uint32_t kF9 = 120, kF10 = 121, kF11 = 122, kMouse4 = 5;

struct Keys {
    std::set<std::uint32_t> held;
    KeyQuery query() const {
        return [this](std::uint32_t vk) { return held.contains(vk); };
    }
};

HotkeyValues ctrl_shift_defaults() { return hotkey_values(Settings{}); }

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
    alt_f10.hk_ctrl = false;
    alt_f10.hk_shift = false;
    alt_f10.hk_alt = true;
    HotkeyValues ctrl_alt_f10 = alt_f10;
    ctrl_alt_f10.hk_ctrl = true;
    HotkeyValues same = ctrl_shift_defaults();
    same.uk_key = same.hk_key;
    HotkeyValues zero = ctrl_shift_defaults();
    zero.hk_key = 0;
    const HotkeyFires none{}, save{true, false, false};
    // 67 polls of 15 ms: held for a second.
    std::vector<Step> held_a_second(67, Step{{kVkControl, kVkShift, kF10}, none});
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
    EXPECT_EQ(poll_hotkeys_once(*engine, keys.query(), state), HotkeyFires{});
    EXPECT_TRUE(engine->ptt_down->load());  // push-to-talk follows while suspended
    engine->hotkeys_suspended = false;
    // Held across the end of the suspension: nothing until pressed again.
    EXPECT_EQ(poll_hotkeys_once(*engine, keys.query(), state), HotkeyFires{});
    keys.held = {kVkControl, kVkShift};
    EXPECT_FALSE(poll_hotkeys_once(*engine, keys.query(), state).save);
    EXPECT_FALSE(engine->ptt_down->load());
    keys.held = {kVkControl, kVkShift, kF10};
    EXPECT_TRUE(poll_hotkeys_once(*engine, keys.query(), state).save);

    // A changed key counts from the next poll on.
    engine->settings.lock()->hk_key = kF9;
    keys.held = {kVkControl, kVkShift};
    poll_hotkeys_once(*engine, keys.query(), state);
    keys.held = {kVkControl, kVkShift, kF9};
    auto fires = poll_hotkeys_once(*engine, keys.query(), state);
    EXPECT_TRUE(fires.save);
    EXPECT_TRUE(fires.record);  // F9 is the recording key too
}

}  // namespace
}  // namespace kestrava
