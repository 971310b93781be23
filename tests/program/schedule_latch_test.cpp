/*
 * Tests three parts that serve a window loop: a schedule for the next pass, a latch that keeps
 * short key taps visible for a frame, and a queue of commands. The schedule and the queue take
 * requests from other threads and call a wake function. The schedule and the latch work in rounds,
 * where begin_pass or begin_frame closes what was gathered before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "main/key_latch.h"
#include "main/repaint_schedule.h"
#include "main/ui_queue.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Clock = RepaintSchedule::Clock;

// Lets a test move time by hand; the schedule reads it through a reference, so a change to now
// takes effect at once.
struct FakeClock {
    Clock::time_point now = Clock::time_point{} + 1000s;
};

TEST(RepaintSchedule, EarliestRequestWinsAndPassStartClears) {
    FakeClock clock;
    int wakes = 0;
    RepaintSchedule schedule([&] { return clock.now; }, [&] { ++wakes; });
    EXPECT_EQ(schedule.deadline(), std::nullopt);
    EXPECT_EQ(schedule.wait_time(), std::nullopt);  // wait for events only

    schedule.request_pass_within(1s);
    schedule.request_pass_within(300ms);
    schedule.request_pass_within(2s);
    EXPECT_EQ(schedule.deadline(), clock.now + 300ms);
    // No pass has begun yet, so requests from this thread wake too, even the 2 s one that leaves
    // the deadline alone.
    EXPECT_EQ(wakes, 3);
    clock.now += 100ms;
    EXPECT_EQ(schedule.wait_time(), 200ms);
    clock.now += 1s;
    // Now 1100 ms after the requests with a deadline at 300 ms: the wait is clamped to zero, not
    // -800 ms.
    EXPECT_EQ(schedule.wait_time(), 0ms);

    schedule.begin_pass();
    EXPECT_EQ(schedule.deadline(), std::nullopt);
    schedule.request_pass_now();
    EXPECT_EQ(schedule.wait_time(), 0ms);
}

// A request from another thread made while a pass runs counts for the next wait.
TEST(RepaintSchedule, RequestDuringPassSurvives) {
    RepaintSchedule schedule;
    schedule.request_pass_within(50ms);
    schedule.begin_pass();
    std::thread other([&] { schedule.request_pass_within(1s); });
    other.join();
    const auto wait = schedule.wait_time();
    ASSERT_TRUE(wait.has_value());
    // Had the 50 ms request outlived begin_pass, the wait would be 50 ms at most. The wide lower
    // bound allows for a slow thread start.
    EXPECT_GT(*wait, 500ms);
    EXPECT_LE(*wait, 1s);
}

// The loop's own requests must not wake it: a wake ends the next wait at once, and
// a hidden window planning its next pass in 1 s would spin.
TEST(RepaintSchedule, OnlyOtherThreadsWakeTheLoop) {
    std::atomic<int> wakes{0};
    RepaintSchedule schedule(Clock::now, [&] { ++wakes; });
    // Marks this thread as the loop's; without it the two requests below would wake, as in the
    // first test.
    schedule.begin_pass();
    schedule.request_pass_within(1s);
    schedule.request_pass_now();
    EXPECT_EQ(wakes.load(), 0);
    std::thread other([&] { schedule.request_pass_within(1s); });
    other.join();
    EXPECT_EQ(wakes.load(), 1);
}

// The key is already up when the frame begins, so the latch reports it as held once and asks for
// another pass, in which the release can show.
TEST(KeyLatch, TapWithinOneBatchIsDownForExactlyOneFrame) {
    KeyLatch latch;
    latch.record(65, KeyAction::Press);
    latch.record(65, KeyAction::Release);
    const auto first = latch.begin_frame();
    EXPECT_EQ(first.held, std::vector<int>{65});
    EXPECT_TRUE(first.pass_again);
    EXPECT_FALSE(latch.physically_down(65));
    const auto second = latch.begin_frame();
    EXPECT_TRUE(second.held.empty());
    EXPECT_FALSE(second.pass_again);
}

// The held list names only keys that the latch must add, so it stays empty for a key that is
// really down.
TEST(KeyLatch, HeldKeysAndRepeatsNeedNoHelp) {
    KeyLatch latch;
    latch.record(10, KeyAction::Press);
    auto frame = latch.begin_frame();
    EXPECT_TRUE(frame.held.empty());
    EXPECT_TRUE(latch.physically_down(10));
    latch.record(10, KeyAction::Repeat);
    frame = latch.begin_frame();
    EXPECT_TRUE(frame.held.empty());
    // Released in a later batch: it was seen down already.
    latch.record(10, KeyAction::Release);
    frame = latch.begin_frame();
    EXPECT_TRUE(frame.held.empty());
    EXPECT_FALSE(frame.pass_again);
    // Released and pressed again in one batch: it ends down, nothing to add.
    latch.record(11, KeyAction::Press);
    // Closes the batch, so key 11 has been seen down before its release.
    latch.begin_frame();
    latch.record(11, KeyAction::Release);
    latch.record(11, KeyAction::Press);
    frame = latch.begin_frame();
    EXPECT_TRUE(frame.held.empty());
    EXPECT_TRUE(latch.physically_down(11));
}

TEST(KeyLatch, SeveralTapsInOneBatch) {
    KeyLatch latch;
    for (const int key : {1, 2, 3}) {
        latch.record(key, KeyAction::Press);
        latch.record(key, KeyAction::Release);
    }
    // Still down when the frame begins, so key 4 is missing from the held list.
    latch.record(4, KeyAction::Press);
    const auto frame = latch.begin_frame();
    EXPECT_EQ(frame.held, (std::vector<int>{1, 2, 3}));
}

TEST(UiQueue, TrayIdsAndOrder) {
    EXPECT_EQ(tray_command("show"), UiCommand::TrayShow);
    EXPECT_EQ(tray_command("save"), UiCommand::TraySave);
    EXPECT_EQ(tray_command("quit"), UiCommand::TrayQuit);
    for (const std::string_view other : {"", "Show", "quit ", "exit", "showx"}) {
        EXPECT_EQ(tray_command(other), std::nullopt) << other;
    }
    std::atomic<int> wakes{0};
    UiQueue queue([&] { ++wakes; });
    std::thread other([&] { queue.post(UiCommand::Show); });
    // Joining before the next post fixes the order that take_all must return.
    other.join();
    queue.post(UiCommand::TrayQuit);
    // Each post wakes, including the one from this thread.
    EXPECT_EQ(wakes.load(), 2);
    const auto taken = queue.take_all();
    EXPECT_EQ(taken, (std::deque<UiCommand>{UiCommand::Show, UiCommand::TrayQuit}));
    EXPECT_TRUE(queue.take_all().empty());
}

}  // namespace
}  // namespace kestrava
