/*
 * Runs the wait that lets uploads and video work finish before the program ends, on a fake clock,
 * so that waits of many minutes take no real time. The tests set counters, run the wait and
 * compare the elapsed time, most often with the toasts as well. Uploads and video work are waited
 * for one after the other, each with its own limit. Work that ends in the middle of a wait is
 * played by the on_sleep hook, which changes the counters between two checks.
 */
#include "engine/exit_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

struct Toast {
    ToastKind kind;
    std::string text;
};

// An engine without threads, counters of our own, and a clock that moves only when
// the wait sleeps. `on_sleep` sees the elapsed time after each sleep.
struct ExitWaitFixture : ::testing::Test {
    test::ScratchDir scratch;
    std::shared_ptr<Engine> engine;
    std::atomic<std::uint64_t> awaiting{0};
    std::atomic<std::uint64_t> in_flight{0};
    std::atomic<std::uint64_t> exports{0};
    std::vector<Toast> toasts;
    MonoTime start = MonoTime{} + 5000s;
    MonoTime now = start;
    std::vector<std::chrono::milliseconds> sleeps;
    // A no-op rather than an empty function, which would throw when called.
    std::function<void(std::chrono::milliseconds elapsed)> on_sleep = [](auto) {};

    void SetUp() override {
        EngineOptions options;
        options.config_path = scratch / "config.json";
        options.exe_dir = scratch / "none";
        engine = new_engine(std::move(options));
    }

    std::chrono::milliseconds run() {
        // Atomics cannot be copied, so the inputs refer to the fixture's counters and see what
        // on_sleep changes during the wait.
        ExitWaitInputs inputs{*engine, awaiting, in_flight, exports,
                              [this](ToastKind kind, std::string text) {
                                  toasts.push_back({kind, std::move(text)});
                              }};
        ExitWaitClock clock{
            [this] { return now; },
            [this](std::chrono::milliseconds length) {
                sleeps.push_back(length);
                now += length;
                on_sleep(std::chrono::duration_cast<std::chrono::milliseconds>(now - start));
            }};
        run_exit_wait(inputs, clock);
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    }
};

TEST_F(ExitWaitFixture, IdleReturnsAtOnceWithoutToast) {
    EXPECT_EQ(run(), 0ms);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ExitWaitFixture, RunningSaveEndsWithinOnePoll) {
    engine->saves_in_flight = 1;
    on_sleep = [this](auto elapsed) {
        // Cleared on the 24th sleep, the first to reach 2350 ms; the check after it ends the wait
        // at 2400 ms.
        if (elapsed >= 2350ms) engine->saves_in_flight = 0;
    };
    EXPECT_EQ(run(), 2400ms);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, ToastKind::Info);
    EXPECT_EQ(toasts[0].text, "Дописываю видео\nПрограмма закроется сама");
    for (const auto s : sleeps) EXPECT_EQ(s, 100ms);
}

TEST_F(ExitWaitFixture, RecordingAndExportsAreWaitedFor) {
    engine->recording.set(RecordingHandle{});
    exports = 2;
    on_sleep = [this](auto elapsed) {
        // Exact comparison works because the polls land on multiples of 100 ms.
        if (elapsed == 1000ms) engine->recording.set(std::nullopt);
        if (elapsed == 3000ms) exports = 0;
    };
    // Both kinds of work have to end, so the later one decides, and one toast covers the two.
    EXPECT_EQ(run(), 3000ms);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, "Дописываю видео\nПрограмма закроется сама");
}

TEST_F(ExitWaitFixture, SendingUploadIsAbandonedAfterWarning) {
    in_flight = 1;
    EXPECT_EQ(run(), 3000ms);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, ToastKind::Warning);
    EXPECT_EQ(toasts[0].text, "Загрузка на YouTube прервана\nЗапустите её снова после перезапуска");
    // A single sleep of 3 s, not a row of polls.
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{3000ms});
}

TEST_F(ExitWaitFixture, AwaitedAnswerArrives) {
    awaiting = 1;
    in_flight = 1;
    on_sleep = [this](auto elapsed) {
        if (elapsed == 7000ms) {
            awaiting = 0;
            in_flight = 0;
        }
    };
    EXPECT_EQ(run(), 7000ms);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, ToastKind::Info);
    EXPECT_EQ(toasts[0].text, "Жду ответа YouTube\nЗагрузка почти закончена");
}

TEST_F(ExitWaitFixture, AnswerThatNeverComes) {
    awaiting = 1;
    in_flight = 1;
    // The answer is awaited for 480 s; then the upload is given up like one still sending, with
    // the warning and its 3 s.
    EXPECT_EQ(run(), 480s + 3s);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].kind, ToastKind::Info);
    EXPECT_EQ(toasts[1].kind, ToastKind::Warning);
}

TEST_F(ExitWaitFixture, EndlessWorkIsLeftAt1800Seconds) {
    engine->saves_in_flight = 1;
    EXPECT_EQ(run(), 1800s);
}

// With toasts switched off the process-wide show_toast drops them; the waits stay.
TEST_F(ExitWaitFixture, ToastsOffSameWaits) {
    awaiting = 1;
    in_flight = 1;
    engine->saves_in_flight = 1;
    const bool before = toasts_enabled.exchange(false);
    ExitWaitInputs inputs = exit_wait_inputs(*engine);
    const auto sequence_before = toast_sequence.load();
    // Takes the real toast function but the fixture's own counters.
    ExitWaitInputs mine{*engine, awaiting, in_flight, exports, inputs.toast};
    ExitWaitClock clock{[this] { return now; },
                        [this](std::chrono::milliseconds length) { now += length; }};
    run_exit_wait(mine, clock);
    // Restored before the checks, as the flag is process-wide.
    toasts_enabled = before;
    // The parts add up to 2283 s, so the waits follow each other rather than share one limit.
    EXPECT_EQ(now - start, 480s + 3s + 1800s);
    EXPECT_EQ(toast_sequence.load(), sequence_before);
}

}  // namespace
}  // namespace kestrava
