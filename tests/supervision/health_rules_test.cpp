// The health check's decisions with chosen facts: the stopped ring's age, the sound
// devices, HDR, the monitors, the target window's counting, the application restart,
// the probe's gates and its verdict.
#include "engine/health_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace kestrava {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fixed time far from zero, so that subtracting 600 s stays in range and no result depends on
// the real clock.
const MonoTime kNow = MonoTime(seconds(100'000));

TEST(StoppedRingAge, ExpiresStrictlyAfterItsBufferEvenForLongBuffers) {
    constexpr FileTime kStopped = 133'000'000'000'000'000;
    constexpr FileTime kSecond = kFileTimeTicksPerSecond;
    struct Case {
        std::uint32_t buffer_secs;
        FileTime now;
        bool expired;
    };
    // Each limit is tried at the exact tick and one tick later. 1200 s are 12,000,000,000 ticks;
    // cut to 32 bits they would be 3,410,065,408, about 341 s, and the ring would seem expired
    // after 600 s. A buffer of 0 s is not yet expired at the moment of the stop.
    const Case cases[] = {
        {120, kStopped + 120 * kSecond, false},
        {120, kStopped + 120 * kSecond + 1, true},
        // 1200 s in 100-ns units do not fit 32 bits.
        {1200, kStopped + 600 * kSecond, false},
        {1200, kStopped + 1200 * kSecond + 1, true},
        {7200, kStopped + 7199 * kSecond, false},
        {0, kStopped, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stopped_ring_expired(kStopped, c.buffer_secs, c.now), c.expired)
            << c.buffer_secs << " s, " << (c.now - kStopped) << " ticks later";
    }
}

// Leaves the microphone and fault fields at their defaults, so only the output rule can ask for a
// restart.
SoundFacts live_with_output(std::string out, std::string default_out) {
    SoundFacts f;
    f.alive = true;
    f.out_device_name = std::move(out);
    f.default_output = std::move(default_out);
    return f;
}

TEST(SoundRules, Table) {
    struct Case {
        const char* name;
        SoundFacts facts;
        bool restart;
    };
    // push_back copies the facts, so each block can go on changing the same f for its next case
    // without touching the earlier ones.
    std::vector<Case> cases;
    {
        SoundFacts f;
        f.alive = true;
        f.mic_mode = MicMode::Always;
        f.mic_missing = true;
        f.mic_found_now = true;
        cases.push_back({"microphone found again", f, true});
        f.mic_found_now = false;
        cases.push_back({"microphone still missing", f, false});
    }
    {
        SoundFacts f;
        f.alive = true;
        f.mic_mode = MicMode::Always;
        // mic_device_id is the device the capture is using, while mic_device is the one chosen in
        // the settings, empty for the default. Only with an empty choice does a new default input
        // matter.
        f.mic_device_id = "pulse:mic_a";
        f.default_input = "pulse:mic_b";
        cases.push_back({"default input changed", f, true});
        f.default_input = "pulse:mic_a";
        cases.push_back({"default input the same", f, false});
        f.default_input.reset();
        cases.push_back({"default input a monitor or missing", f, false});
        f.default_input = "pulse:mic_b";
        f.mic_device = "pulse:mic_a";
        cases.push_back({"a chosen microphone ignores the default", f, false});
        // The choice is cleared first, so that the differing default would ask for a restart again
        // and only the Off mode prevents it.
        f.mic_device.clear();
        f.mic_mode = MicMode::Off;
        cases.push_back({"microphone off", f, false});
    }
    {
        SoundFacts f;
        f.alive = true;
        f.audio_fault = true;
        cases.push_back({"sound fault", f, true});
        f.alive = false;
        cases.push_back({"sound fault without a capture", f, false});
    }
    cases.push_back({"output changed", live_with_output("pulse:a", "pulse:b"), true});
    cases.push_back({"output the same", live_with_output("pulse:a", "pulse:a"), false});
    // An empty output name means the capture has sound but found no device at its start, so the
    // first device to appear is a change. No name at all, as in the block below, means a capture
    // without sound, which has nothing to follow.
    cases.push_back(
        {"first output after a start without one", live_with_output("", "pulse:a"), true});
    {
        SoundFacts f = live_with_output("pulse:a", "pulse:b");
        f.out_device_name.reset();
        cases.push_back({"capture without sound", f, false});
        f = live_with_output("pulse:a", "pulse:b");
        f.default_output.reset();
        cases.push_back({"no output or unreadable", f, false});
        f = live_with_output("pulse:a", "pulse:b");
        f.alive = false;
        cases.push_back({"output changed without a capture", f, false});
    }
    {
        // The input rule holds without a capture: the output rule is not looked at.
        SoundFacts f = live_with_output("pulse:a", "pulse:b");
        f.alive = false;
        f.audio_fault = true;
        cases.push_back({"input rule without a capture hides the output rule", f, false});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(sound_wants_restart(c.facts), c.restart) << c.name;
    }
}

// The two functions tell whether a default device has to be asked for at all. They must agree with
// sound_wants_restart: a fact that a rule uses but nobody looks up would leave that rule silent.
TEST(SoundRules, LooksUpOnlyWhatTheRulesUse) {
    SoundFacts f;
    f.alive = true;
    EXPECT_FALSE(needs_default_input(f));
    EXPECT_FALSE(needs_default_output(f));
    f.mic_mode = MicMode::PushToTalk;
    f.mic_device_id = "pulse:mic";
    EXPECT_TRUE(needs_default_input(f));
    f.mic_device = "pulse:mic";
    EXPECT_FALSE(needs_default_input(f));
    // Present but empty is enough: the output must be looked up so that a first device can be
    // noticed.
    f.out_device_name = "";
    EXPECT_TRUE(needs_default_output(f));
    f.alive = false;
    EXPECT_FALSE(needs_default_output(f));
}

// A change counts in both directions. Equal states, a dead capture or a source without a monitor
// name each prevent it.
TEST(HdrRules, ChangeNeedsALiveMonitorCapture) {
    EXPECT_TRUE(hdr_changed(true, "DP-1", true, false));
    EXPECT_TRUE(hdr_changed(true, "DP-1", false, true));
    EXPECT_FALSE(hdr_changed(true, "DP-1", false, false));
    EXPECT_FALSE(hdr_changed(false, "DP-1", true, false));
    EXPECT_FALSE(hdr_changed(true, std::nullopt, true, false));
}

// The limit is strict, so exactly 600 s is still too early and one millisecond more is due. An
// unknown last start counts as long ago, while a start in the future gives a negative age and is
// not due.
TEST(HdrRules, RetryDueAfterMoreThan600Seconds) {
    struct Case {
        const char* name;
        bool hdr_skipped;
        bool retry_done;
        std::optional<MonoTime> last_start;
        bool due;
    };
    const Case cases[] = {
        {"no last start", true, false, std::nullopt, true},
        {"exactly 600 s", true, false, kNow - seconds(600), false},
        {"600.001 s", true, false, kNow - seconds(600) - milliseconds(1), true},
        {"in the future", true, false, kNow + seconds(1), false},
        {"already retried", true, true, std::nullopt, false},
        {"not skipped", false, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hdr_retry_due(true, c.hdr_skipped, c.retry_done, c.last_start, kNow), c.due)
            << c.name;
    }
    // The same facts as the first case of the table, which is due, with only the first argument
    // turned off.
    EXPECT_FALSE(hdr_retry_due(false, true, false, std::nullopt, kNow));
}

// Only the first line holds. Each following line changes one argument of it, so each condition is
// shown to be necessary by itself.
TEST(MonitorRules, BackOnlyForAFallbackOfTheWholeScreen) {
    EXPECT_TRUE(monitor_back(true, true, "", 2, 1));
    EXPECT_FALSE(monitor_back(true, true, "game.exe", 2, 1));
    EXPECT_FALSE(monitor_back(true, true, "", 1, 1));
    EXPECT_FALSE(monitor_back(true, false, "", 2, 1));
    EXPECT_FALSE(monitor_back(false, true, "", 2, 1));
}

TEST(MonitorRules, GoneOrChanged) {
    const MonitorRect right{1280, 0, 1280, 720};
    const std::vector<Monitor> both = {{"LEFT", 0, 0, 1280, 720}, {"RIGHT", 1280, 0, 1280, 720}};
    const std::vector<Monitor> left_only = {{"LEFT", 0, 0, 1280, 720}};
    // RIGHT keeps its name and position here and only grows from 1280 to 1920 wide, which is
    // enough to count as changed and not as gone.
    const std::vector<Monitor> moved = {{"LEFT", 0, 0, 1280, 720}, {"RIGHT", 1280, 0, 1920, 720}};
    EXPECT_EQ(monitor_gone_text("RIGHT", right, left_only), "монитор RIGHT отключён");
    EXPECT_EQ(monitor_gone_text("RIGHT", right, moved), "монитор RIGHT изменён");
    EXPECT_EQ(monitor_gone_text("RIGHT", right, both), std::nullopt);
    EXPECT_EQ(monitor_gone_text("RIGHT", right, {}), std::nullopt) << "an unreadable list";
    EXPECT_EQ(monitor_gone_text("RIGHT", std::nullopt, left_only), std::nullopt)
        << "a window source";
    EXPECT_EQ(monitor_gone_text(std::nullopt, std::nullopt, left_only), std::nullopt);
}

// The target-window step over consecutive checks, with its counters.
class TargetCounting : public ::testing::Test {
   protected:
    // The counters and the matched name are passed by reference, so one call continues where the
    // one before stopped, as in consecutive health checks.
    TargetStep check(std::string_view exe, bool alive, std::vector<std::uint32_t> pids) {
        return target_step(exe, alive, pids, missing_, black_, matched_);
    }
    std::atomic<std::uint64_t> missing_{0};
    std::atomic<std::uint64_t> black_{0};
    std::string matched_;
};

// The count goes 1, 0, 1 and then reaches the limit of two misses in a row. Without the reset by
// window 42 the second miss would already have ended the capture.
TEST_F(TargetCounting, SecondMissEndsAndAWindowResets) {
    matched_ = "game.exe";
    EXPECT_EQ(check("game.exe", true, {}), TargetStep::CheckCapture) << "the first miss counts";
    EXPECT_EQ(missing_, 1u);
    EXPECT_EQ(matched_, "") << "cleared on a miss";
    EXPECT_EQ(check("game.exe", true, {42}), TargetStep::CheckCapture);
    EXPECT_EQ(missing_, 0u) << "a window resets the count";
    EXPECT_EQ(check("game.exe", true, {}), TargetStep::CheckCapture);
    // Filled again by hand, because the miss before has cleared it. This shows that the ending
    // step clears the name as well.
    matched_ = "game.exe";
    EXPECT_EQ(check("game.exe", true, {}), TargetStep::EndCapture);
    EXPECT_EQ(matched_, "");
}

// Without a capture there is nothing to end, so the second miss only raises the count and the
// answer stays WatchForApp.
TEST_F(TargetCounting, WithoutACaptureWatchesForTheApplication) {
    EXPECT_EQ(check("game.exe", false, {}), TargetStep::WatchForApp);
    EXPECT_EQ(check("game.exe", false, {}), TargetStep::WatchForApp);
    EXPECT_EQ(missing_, 2u);
    EXPECT_EQ(check("game.exe", false, {42}), TargetStep::WatchForApp);
    EXPECT_EQ(missing_, 0u);
}

// An empty program name means the whole screen. While no capture runs, the step asks for a restart
// and drops the old misses; with a capture alive there is nothing left to do for a target. black_
// is looked at only after both calls.
TEST_F(TargetCounting, TargetChangedToTheScreenWhileWaiting) {
    missing_ = 3;
    black_ = 1;
    EXPECT_EQ(check("", false, {}), TargetStep::RestartWaiting);
    EXPECT_EQ(missing_, 0u);
    EXPECT_EQ(check("", true, {}), TargetStep::Done);
    EXPECT_EQ(black_, 0u);
}

// 9 is the process whose sound is recorded. It is gone when the target still has windows, here of
// 10 and 11, but none of them belongs to 9.
TEST(AppGone, OnlyForOneApplicationsSoundWithOtherWindows) {
    EXPECT_TRUE(app_gone(true, 1, {10, 11}, 9));
    EXPECT_FALSE(app_gone(true, 1, {10, 9}, 9));
    EXPECT_FALSE(app_gone(true, 0, {10}, 9)) << "system sound";
    EXPECT_FALSE(app_gone(false, 1, {10}, 9));
    EXPECT_FALSE(app_gone(true, 1, {}, 9)) << "no window at all is the window rule's";
}

TEST(ProbeGate, Table) {
    const std::filesystem::path ring = "/media/.cache/buffer/1700000000000";
    EXPECT_TRUE(probe_considered("game.exe", "", std::nullopt, ring));
    EXPECT_TRUE(probe_considered("game.exe", "", std::filesystem::path("/other"), ring));
    EXPECT_FALSE(probe_considered("", "", std::nullopt, ring));
    EXPECT_FALSE(probe_considered("game.exe", "game.exe", std::nullopt, ring));
    // The third argument is the ring probed before, so the same ring is not considered twice,
    // while another folder or none lets the probe go on.
    EXPECT_FALSE(probe_considered("game.exe", "", ring, ring));
    // A plain comparison of std::filesystem::path would call these two different, because "." and
    // the empty part after the last slash count as components.
    EXPECT_FALSE(probe_considered(
        "game.exe", "", std::filesystem::path("/media/./.cache/buffer/1700000000000/"), ring))
        << "compared component by component";
}

// The newest segment is passed over, here the one with 100 against 5000 for the others, so at
// least two are needed. Of the three the middle one is chosen.
TEST(ProbeGate, SecondNewestSegment) {
    std::vector<RingSegment> segments;
    EXPECT_EQ(probed_segment(segments), std::nullopt);
    segments.push_back({1, 5000, "/r/seg0000.ts"});
    EXPECT_EQ(probed_segment(segments), std::nullopt) << "a single segment";
    segments.push_back({2, 5000, "/r/seg0001.ts"});
    segments.push_back({3, 100, "/r/seg0002.ts"});
    EXPECT_EQ(probed_segment(segments), std::filesystem::path("/r/seg0001.ts"));
}

// The limit is a sum of 3456, an average of 24 per byte: 144 bytes of 24 reach it and are not
// black, and one byte lowered to 23 gives 3455, which is.
TEST(BlackVerdict, ExactlyOneFrameOf144Bytes) {
    std::string frame(144, '\x18');  // 144 * 24 = 3456
    EXPECT_EQ(black_verdict(frame), false);
    frame[0] = '\x17';  // 3455
    EXPECT_EQ(black_verdict(frame), true);
    // Read as signed, each 0xff would be -1 and the sum -144, so a white frame would pass for
    // black.
    EXPECT_EQ(black_verdict(std::string(144, '\xff')), false) << "bytes are unsigned";
    // These bytes are all zero and would count as black by their sum, so only the length check can
    // give the empty result.
    EXPECT_EQ(black_verdict(std::string(143, '\0')), std::nullopt);
    EXPECT_EQ(black_verdict(std::string(145, '\0')), std::nullopt);
    EXPECT_EQ(black_verdict(""), std::nullopt);
}

}  // namespace
}  // namespace kestrava
