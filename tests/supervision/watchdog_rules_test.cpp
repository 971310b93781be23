// The watchdog's decision around a sleep, the clock-jump detector and the engine
// state the status block shows.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/watchdog.h"
#include "main/engine_state.h"
#include "platform/sleep_detector.h"

namespace kestrava {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// A fixed instant, so the limits can be tested to the millisecond.
const MonoTime kNow = MonoTime(seconds(50'000));

// A pending resume holds back the health check until 5 s have passed since the wake. Without a
// known wake, or with one in the future, nothing is done.
TEST(WatchdogDecision, Table) {
    struct Case {
        const char* name;
        bool pending;
        std::optional<MonoTime> resume_at;
        WatchdogAction action;
    };
    const Case cases[] = {
        {"nothing pending", false, std::nullopt, WatchdogAction::HealthCheck},
        {"suspended, no wake yet", true, std::nullopt, WatchdogAction::Nothing},
        {"4.999 s after the wake", true, kNow - milliseconds(4999), WatchdogAction::Nothing},
        {"5.000 s after the wake", true, kNow - seconds(5), WatchdogAction::Restart},
        {"6.9 s after the wake", true, kNow - milliseconds(6900), WatchdogAction::Restart},
        {"a wake in the future", true, kNow + seconds(1), WatchdogAction::Nothing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(watchdog_decision(c.pending, c.resume_at, kNow), c.action) << c.name;
    }
}

TEST(WatchdogDecision, TheLaterOfTwoResumesCounts) {
    // Two resumes, 6 s and then 1 s ago: resume_at holds the later one.
    std::optional<MonoTime> resume_at = kNow - seconds(6);
    // The difference shows in the result: the first value, 6 s old, would already allow a restart,
    // while this one, 1 s old, has to wait on.
    resume_at = kNow - seconds(1);
    EXPECT_EQ(watchdog_decision(true, resume_at, kNow), WatchdogAction::Nothing);
}

// The arguments are whether a resume is pending, whether the wake was seen, since when the pending
// resume has been watched, and now. Without a starting instant nothing can be called lost, and the
// limit of 60 s is inclusive.
TEST(WatchdogDecision, LostResumeAfterSixtySecondsAwake) {
    EXPECT_FALSE(resume_lost(true, false, kNow - seconds(59), kNow));
    EXPECT_TRUE(resume_lost(true, false, kNow - seconds(60), kNow));
    EXPECT_FALSE(resume_lost(true, true, kNow - seconds(60), kNow)) << "the wake was seen";
    EXPECT_FALSE(resume_lost(false, false, kNow - seconds(60), kNow));
    EXPECT_FALSE(resume_lost(true, false, std::nullopt, kNow));
}

// The drift is the boot step minus the monotonic step and must exceed 1 s: 3.0 - 2.0 is exactly 1
// s and no sleep, 3.01 - 2.0 is one. A monotonic clock that runs ahead gives a negative drift,
// which does not count.
TEST(SleepDetector, OnlyMoreThanOneSecondOfDriftIsASleep) {
    struct Case {
        double boot_step;
        double mono_step;
        bool slept;
    };
    const Case cases[] = {
        {2.0, 2.0, false}, {3.0, 2.0, false}, {3.01, 2.0, true}, {32, 2, true}, {2.0, 3.0, false}};
    for (const Case& c : cases) {
        // A new detector for each case, since it remembers its last sample.
        SleepDetector detector;
        const nanoseconds boot0 = seconds(1000);
        const nanoseconds mono0 = seconds(700);
        EXPECT_FALSE(detector.slept(boot0, mono0)) << "the first sample is a baseline";
        // Whole seconds convert to nanoseconds without rounding, so the case of exactly 1 s really
        // tests the limit.
        const auto boot1 = boot0 + nanoseconds(static_cast<std::int64_t>(c.boot_step * 1e9));
        const auto mono1 = mono0 + nanoseconds(static_cast<std::int64_t>(c.mono_step * 1e9));
        EXPECT_EQ(detector.slept(boot1, mono1), c.slept) << c.boot_step << " / " << c.mono_step;
        // Both clocks advance by 2 s. Measured from the first sample, the 32 and 2 case would
        // still show 30 s of drift and report the same sleep twice.
        EXPECT_FALSE(detector.slept(boot1 + seconds(2), mono1 + seconds(2)))
            << "measured from the last sample";
    }
}

// A live capture decides first: with it the state is Recording or Running, even if the engine is
// also waiting. Without a capture the recording flag has no effect, and waiting separates Waiting
// from Stopped.
TEST(EngineStateDecision, Table) {
    struct Case {
        bool capture, recording, waiting;
        EngineState state;
        const char* text;
    };
    const Case cases[] = {
        {true, true, false, EngineState::Recording, "Запись"},
        {true, false, true, EngineState::Running, "Работает"},
        {false, false, true, EngineState::Waiting, "Ждёт игру"},
        {false, true, true, EngineState::Waiting, "Ждёт игру"},
        {false, false, false, EngineState::Stopped, "Остановлено"},
    };
    for (const Case& c : cases) {
        const EngineState s = engine_state(c.capture, c.recording, c.waiting);
        EXPECT_EQ(s, c.state);
        EXPECT_EQ(engine_state_text(s), c.text);
    }
}

}  // namespace
}  // namespace kestrava
