// The hotkey capture's pass step with the real KeyState on a private display (so no
// other test's presses reach it), keys pressed with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/x_test_support.h"
#include "main/hotkey_capture.h"
#include "main/repaint_schedule.h"
#include "platform/keys.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds the state that the pass step works on: it resets capture_ and sets ended_ when a capture
// ends, and writes an assigned key to working_. Each test gets its own display and settings.
class HotkeyCaptureX11 : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_FALSE(display_.name().empty()); }
    // Runs even when a test stops at a failed assertion, so no key stays pressed. The display
    // still exists here, as members are destroyed later.
    void TearDown() override {
        test::run_program("/usr/bin/xdotool", {"keyup", "ctrl", "alt", "F7", "Escape"});
    }

    static void xdotool(const std::vector<std::string>& args) {
        ASSERT_EQ(test::run_program("/usr/bin/xdotool", args), 0);
    }

    // Passes every 16 ms until the capture is gone or `limit` passes; the last outcome.
    HotkeyPollOutcome run_until_ended(std::chrono::milliseconds limit = 5000ms) {
        // Returned as it is if no capture is open; on a timeout the caller gets the last pass's
        // outcome instead.
        HotkeyPollOutcome outcome;
        const auto until = Clock::now() + limit;
        while (capture_ && Clock::now() < until) {
            outcome = run_hotkey_capture(capture_, kPage, true, keys_, working_, schedule_, ended_);
            // No sleep after the ending pass, since a test then compares ended_ with the real
            // clock inside the 300 ms block.
            if (capture_) std::this_thread::sleep_for(16ms);
        }
        return outcome;
    }

    // Passes until `held` equals `keys` or 5 s pass.
    bool held_becomes(const std::vector<std::uint32_t>& keys) {
        const auto until = Clock::now() + 5s;
        // A capture that ends while waiting also stops the loop, and the result is false.
        while (capture_ && Clock::now() < until) {
            run_hotkey_capture(capture_, kPage, true, keys_, working_, schedule_, ended_);
            if (capture_ && capture_->held == keys) return true;
            std::this_thread::sleep_for(16ms);
        }
        return false;
    }

    void begin(HotkeyTarget target) {
        capture_ = begin_hotkey_capture(target, kPage,
                                        [this](std::uint32_t vk) { return keys_.is_down(vk); });
    }

    static constexpr std::uint8_t kPage = 3;
    test::PrivateDisplay display_{"640x480x24"};
    // Members are built in declaration order, so the override must stay between the display it
    // names and the KeyState that is to use it.
    test::DisplayOverride use_{display_.name()};
    KeyState keys_;
    RepaintSchedule schedule_;
    Settings working_;
    std::optional<HotkeyCapture> capture_;
    std::optional<Clock::time_point> ended_;
};

TEST_F(HotkeyCaptureX11, CombinationAssignsTheKeyWithTheModifiersHeldThen) {
    begin(HotkeyTarget::SaveReplay);
    // Passes start only after xdotool returns, so both modifiers are already down when F7 is first
    // seen.
    xdotool({"keydown", "ctrl", "alt", "F7"});
    const HotkeyPollOutcome outcome = run_until_ended();
    EXPECT_EQ(outcome.result, HotkeyPollResult::Assigned);
    EXPECT_EQ(working_.hk_key, 0x76u);
    EXPECT_TRUE(working_.hk_ctrl);
    EXPECT_TRUE(working_.hk_alt);
    EXPECT_FALSE(working_.hk_shift);
    EXPECT_FALSE(capture_);
    ASSERT_TRUE(ended_);
    EXPECT_TRUE(hotkey_capture_blocks(false, ended_, Clock::now()));
}

TEST_F(HotkeyCaptureX11, KeyHeldAtTheStartCountsOnlyWhenPressedAgain) {
    xdotool({"keydown", "F7"});
    // The press must be visible to KeyState before the capture begins, or F7 would count as a new
    // key.
    ASSERT_TRUE(test::wait_until([this] { return keys_.is_down(0x76); }, 5s));
    begin(HotkeyTarget::Record);
    EXPECT_EQ(capture_->held, std::vector<std::uint32_t>{0x76});
    for (int pass = 0; pass < 10; ++pass) {
        run_hotkey_capture(capture_, kPage, true, keys_, working_, schedule_, ended_);
        std::this_thread::sleep_for(16ms);
    }
    ASSERT_TRUE(capture_) << "the held key was taken";
    xdotool({"keyup", "F7"});
    // The release has to be seen by a pass before the next press. A quick release and press
    // between two passes would leave F7 listed as held.
    ASSERT_TRUE(held_becomes({}));
    xdotool({"keydown", "F7"});
    EXPECT_EQ(run_until_ended().result, HotkeyPollResult::Assigned);
    EXPECT_EQ(working_.rk_key, 0x76u);
    EXPECT_FALSE(working_.rk_ctrl);
}

TEST_F(HotkeyCaptureX11, EscapeCancelsAndBlocksTheShortcutsFor300Ms) {
    const Settings before = working_;
    begin(HotkeyTarget::SaveReplay);
    xdotool({"keydown", "Escape"});
    EXPECT_EQ(run_until_ended().result, HotkeyPollResult::Cancelled);
    EXPECT_EQ(working_, before);
    ASSERT_TRUE(ended_);
    // Measured from ended_ itself, so the exact limits hold however slowly the test runs.
    EXPECT_TRUE(hotkey_capture_blocks(false, ended_, *ended_ + 299ms));
    EXPECT_FALSE(hotkey_capture_blocks(false, ended_, *ended_ + 300ms));
}

}  // namespace
}  // namespace kestrava
