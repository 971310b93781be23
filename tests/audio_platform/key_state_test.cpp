// The held set as events build it; KeyState against a private display (so no other
// test's presses reach it): mouse buttons through XInput 2 and keys by position, down
// while xdotool holds them and up after release, and one reading per poll.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture/x_test_support.h"
#include "notify_pulse/pulse_server.h"
#include "platform/held_inputs.h"
#include "platform/keys.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

bool becomes(KeyState& keys, std::uint32_t vk, bool down) {
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        if (keys.is_down(vk) == down) return true;
        std::this_thread::sleep_for(15ms);
    }
    return false;
}

TEST(KeyStateTable, CodesMapByPosition) {
    EXPECT_EQ(evdev_codes_for_key(0x11).size(), 2u);   // either Ctrl
    EXPECT_EQ(evdev_codes_for_key(0x41).front(), 30);  // A is KEY_A, not 0x41 - 0x41 + 16
    EXPECT_EQ(evdev_codes_for_key(0xC0).front(), 41);  // the key left of 1
    EXPECT_TRUE(evdev_codes_for_key(0).empty());
    EXPECT_TRUE(evdev_codes_for_key(0xFF).empty());
    EXPECT_EQ(x_button_for_key(5), 8u);
    EXPECT_EQ(x_button_for_key(6), 9u);
    EXPECT_EQ(x_button_for_key(4), 2u);
    EXPECT_EQ(x_button_for_key(2), 3u);
    EXPECT_FALSE(x_button_for_key(3));
    // Every key a hotkey can take has a position.
    for (std::uint32_t vk = 0x70; vk <= 0x7B; ++vk) EXPECT_FALSE(evdev_codes_for_key(vk).empty());
    for (std::uint32_t vk = 0x41; vk <= 0x5A; ++vk) EXPECT_FALSE(evdev_codes_for_key(vk).empty());
    for (std::uint32_t vk = 0x30; vk <= 0x39; ++vk) EXPECT_FALSE(evdev_codes_for_key(vk).empty());
    for (std::uint32_t vk : {0x14u, 0x20u, 0x13u, 0x91u, 0x2Du, 0x24u, 0x23u, 0x21u, 0x22u})
        EXPECT_FALSE(evdev_codes_for_key(vk).empty()) << vk;
}

TEST(HeldInputs, EventsAndReadingsByPosition) {
    constexpr std::uint32_t kF8 = 66 + 8, kLeftCtrl = 29 + 8, kRightCtrl = 97 + 8;
    HeldInputs held;
    struct Step {
        InputEvent event;
        std::vector<std::uint32_t> down, up;  // virtual-key codes after the event
    };
    std::array<std::uint8_t, 32> keymap{};
    keymap[kRightCtrl / 8] |= 1u << (kRightCtrl % 8);
    const Step steps[] = {
        {InputEvent::key(true, kF8), {0x77}, {0x78, 0x11, 0}},
        {InputEvent::key(true, kRightCtrl), {0x77, 0x11, 0xA3}, {0xA2}},
        {InputEvent::button(true, 8), {0x05}, {0x06, 0x01}},
        {InputEvent::key(false, kF8), {0x11}, {0x77}},
        {InputEvent::key(true, kLeftCtrl), {0xA2, 0xA3}, {}},
        {InputEvent::button(false, 8), {}, {0x05}},
        {InputEvent::key(true, 300), {0x11}, {}},    // out of range: nothing
        {InputEvent::button(true, 40), {}, {0x05}},  // likewise
        // A fresh reading replaces whatever the events built.
        {InputEvent::reread(held_from_keymap(keymap, 1u << 9)), {0x11, 0xA3, 0x06}, {0xA2, 0x77}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        apply_input(held, steps[i].event);
        for (const std::uint32_t vk : steps[i].down)
            EXPECT_TRUE(held.is_down(vk)) << i << " " << vk;
        for (const std::uint32_t vk : steps[i].up) EXPECT_FALSE(held.is_down(vk)) << i << " " << vk;
    }
}

TEST(KeyState, SeesHeldButtonsAndKeysAndTheirRelease) {
    const test::PrivateDisplay display("640x480x24");
    ASSERT_FALSE(display.name().empty());
    const test::DisplayOverride use(display.name());
    KeyState keys;
    struct Case {
        std::uint32_t vk;
        std::vector<std::string> press, release;
    };
    const Case cases[] = {
        {0x05, {"xdotool", "mousedown", "8"}, {"xdotool", "mouseup", "8"}},
        {0x06, {"xdotool", "mousedown", "9"}, {"xdotool", "mouseup", "9"}},
        {0x77, {"xdotool", "keydown", "F8"}, {"xdotool", "keyup", "F8"}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(keys.is_down(c.vk)) << c.vk;
        ASSERT_EQ(test::run_program(c.press), 0);
        EXPECT_TRUE(becomes(keys, c.vk, true)) << c.vk;
        ASSERT_EQ(test::run_program(c.release), 0);
        EXPECT_TRUE(becomes(keys, c.vk, false)) << c.vk;
    }
    EXPECT_FALSE(keys.is_down(0));
}

// Within a poll the keyboard is read once: a key pressed after that reading counts from
// the next poll on, and outside a poll every question reads afresh.
TEST(KeyState, OnePollReadsTheKeyboardOnce) {
    const test::PrivateDisplay display("640x480x24");
    ASSERT_FALSE(display.name().empty());
    const test::DisplayOverride use(display.name());
    KeyState keys;
    keys.begin_poll();
    EXPECT_FALSE(keys.is_down(0x77));
    ASSERT_EQ(test::run_program({"xdotool", "keydown", "F8"}), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(keys.is_down(0x77)) << "the poll keeps its first reading";
    keys.end_poll();
    EXPECT_TRUE(becomes(keys, 0x77, true));
    keys.begin_poll();
    EXPECT_TRUE(keys.is_down(0x77));
    keys.end_poll();
    ASSERT_EQ(test::run_program({"xdotool", "keyup", "F8"}), 0);
    EXPECT_TRUE(becomes(keys, 0x77, false));
}

TEST(KeyState, NoDisplayIsNeverDown) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    setenv("DISPLAY", ":987", 1);
    KeyState keys;
    EXPECT_FALSE(keys.is_down(0x05));
    EXPECT_FALSE(keys.is_down(0x77));
    if (old) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace kestrava
