// The suspend and resume handlers and the watchdog's periods with a real engine and the
// real FFmpeg capturing the test display: what a sleep closes and keeps, the restart
// after the wake, and the restart after FFmpeg died.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "capture_engine_support.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "engine/health_check.h"
#include "engine/watchdog.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::wait_until;

// Monotonic and boot clocks the test moves; the wall clock is the real one, so ring
// folders get distinct names.
struct SleepClocks {
    // Shared, so that the clock functions handed to the engine and the test move the same counter.
    // It also lets the const methods below advance it.
    std::shared_ptr<std::atomic<std::int64_t>> mono_ns =
        std::make_shared<std::atomic<std::int64_t>>(1'000'000'000'000);
    // Begins 1000 s ahead of the monotonic clock. That standing gap is not a sleep; only a change
    // of the gap between two samples is.
    std::shared_ptr<std::atomic<std::int64_t>> boot_ns =
        std::make_shared<std::atomic<std::int64_t>>(2'000'000'000'000);

    // Each function holds its own reference to the counter, so it stays valid even if this object
    // goes before the engine.
    EngineClocks clocks() const {
        EngineClocks c;
        c.monotonic = [m = mono_ns] { return MonoTime(std::chrono::nanoseconds(m->load())); };
        c.boot = [b = boot_ns] { return std::chrono::nanoseconds(b->load()); };
        return c;
    }
    // Time awake moves both clocks by the same amount, so the gap between them does not change.
    void awake(seconds by) const {
        *mono_ns += std::chrono::nanoseconds(by).count();
        *boot_ns += std::chrono::nanoseconds(by).count();
    }
    // During a sleep only the boot clock runs on, which is what the watchdog recognises a sleep
    // by.
    void asleep(seconds by) const { *boot_ns += std::chrono::nanoseconds(by).count(); }
};

// The tests call the handlers and the watchdog period directly, without a bus or a watchdog
// thread, so each step happens exactly when the test asks for it.
class SuspendHandler : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
        out_dir_ = scratch_ / "media";
        Settings s = test::video_only_settings(out_dir_);
        s.fps = 10;
        s.quality = 35;
        s.sounds = false;
        s.toasts = false;
        engine_ =
            test::make_engine(scratch_ / "config.json", test::real_ffmpeg(), s, clocks_.clocks());
    }
    void TearDown() override {
        // The engine is null after a skip, and TearDown runs even then.
        if (!engine_) return;
        stop_capture(*engine_);
        discard_stopped_buffer(*engine_);
        EXPECT_TRUE(wait_until([&] { return test::processes_naming(out_dir_.string()).empty(); },
                               seconds(5)))
            << "no FFmpeg of this test is left";
    }

    // Starts the capture and waits until its FFmpeg runs.
    pid_t start() {
        restart_capture(*engine_, false);
        auto capture = engine_->capture.lock();
        // A fatal assertion cannot be used in a function that returns a value, so a failed start
        // returns -1 and the callers stop on their own check.
        EXPECT_TRUE(capture->has_value()) << status(*engine_);
        if (!*capture) return -1;
        return (*capture)->child->pid();
    }
    bool live() { return engine_->capture.lock()->has_value(); }
    // An empty path stands for no live capture.
    fs::path live_ring() {
        auto capture = engine_->capture.lock();
        return *capture ? (*capture)->ring : fs::path();
    }

    test::ScratchDir scratch_;
    test::NotifyCapture notifications_;
    fs::path out_dir_;
    SleepClocks clocks_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(SuspendHandler, ClosesALiveCaptureAndLeavesNothingSaveable) {
    const pid_t ffmpeg = start();
    ASSERT_GT(ffmpeg, 0);
    on_power_event(*engine_, PowerEvent::Suspend);
    EXPECT_FALSE(live());
    EXPECT_FALSE(engine_->stopped_buffer.lock()->has_value());
    EXPECT_TRUE(engine_->resume_pending);
    EXPECT_FALSE(test::process_running(ffmpeg));
    // The folder may disappear a little after the handler returns, so its removal is waited for.
    EXPECT_TRUE(wait_until([&] { return test::ring_folders(out_dir_).empty(); }, seconds(5)));
}

TEST_F(SuspendHandler, DoesNothingAfterTheUsersStop) {
    const pid_t ffmpeg = start();
    ASSERT_GT(ffmpeg, 0);
    // Only the flag is set and the capture is left running, so the test shows that the flag alone
    // makes the handler do nothing.
    engine_->stopped_by_user = true;
    on_power_event(*engine_, PowerEvent::Suspend);
    EXPECT_TRUE(live());
    EXPECT_FALSE(engine_->resume_pending);
}

TEST_F(SuspendHandler, AnFfmpegThatDiedIsTheUsualExitAndTheNextCheckRestarts) {
    const pid_t ffmpeg = start();
    ASSERT_GT(ffmpeg, 0);
    const fs::path ring = live_ring();
    ASSERT_EQ(::kill(ffmpeg, SIGKILL), 0);
    // The process must be gone before the suspend arrives, or the handler would find a live
    // capture and close it as in the first test.
    ASSERT_TRUE(wait_until([&] { return !test::process_running(ffmpeg); }));
    on_power_event(*engine_, PowerEvent::Suspend);
    // No resume is pending, so the restart is left to the next health check and does not wait for
    // a wake.
    EXPECT_FALSE(engine_->resume_pending);
    EXPECT_TRUE(engine_->capture_failed);
    {
        // The block ends the lock before status and health_check run. Unlike after an ordinary
        // suspend, the ring is kept as the stopped buffer.
        auto stopped = engine_->stopped_buffer.lock();
        ASSERT_TRUE(stopped->has_value());
        EXPECT_EQ((*stopped)->ring, ring);
    }
    EXPECT_TRUE(status(*engine_).starts_with("Запись остановилась: ")) << status(*engine_);

    health_check(*engine_);
    EXPECT_TRUE(live()) << status(*engine_);
    EXPECT_NE(live_ring(), ring);
}

TEST_F(SuspendHandler, AResumeWithoutASuspendChangesNothing) {
    ASSERT_GT(start(), 0);
    on_power_event(*engine_, PowerEvent::Resume);
    EXPECT_FALSE(engine_->resume_at.get().has_value());
    EXPECT_FALSE(engine_->resume_pending);
    EXPECT_TRUE(live());
}

TEST_F(SuspendHandler, WhileWaitingForTheGameTheStoppedRingStays) {
    // A folder made by hand is enough here, because no capture has to run while the engine waits
    // for a game.
    const fs::path ring = out_dir_ / ".cache" / "buffer" / "1700000000000";
    fs::create_directories(ring);
    engine_->stopped_buffer.set(StoppedBuffer{.ring = ring, .settings = engine_->settings.get()});
    engine_->waiting_for.set("game.exe");
    on_power_event(*engine_, PowerEvent::Suspend);
    EXPECT_TRUE(engine_->stopped_buffer.lock()->has_value());
    EXPECT_FALSE(engine_->resume_pending);
    EXPECT_TRUE(fs::exists(ring));
}

TEST_F(SuspendHandler, WatchdogSeesTheClockJumpAndRestartsFiveSecondsAfterTheWake) {
    // Carries the last clock samples from one period to the next, so the same object must be
    // passed each time.
    WatchdogState state;
    ASSERT_GT(start(), 0);
    const fs::path first_ring = live_ring();
    watchdog_period(*engine_, state);  // the clocks' baseline; an ordinary check
    EXPECT_TRUE(live());

    // The boot clock gains 32 s and the monotonic clock 2 s. The 30 s between them reveal the
    // sleep, and the one period after it handles both the suspend and the wake.
    clocks_.asleep(seconds(30));
    clocks_.awake(seconds(2));
    watchdog_period(*engine_, state);
    EXPECT_FALSE(live()) << "the sleep closed the capture";
    EXPECT_TRUE(engine_->resume_pending);
    EXPECT_TRUE(engine_->resume_at.get().has_value());

    clocks_.awake(seconds(2));
    watchdog_period(*engine_, state);
    clocks_.awake(seconds(2));
    watchdog_period(*engine_, state);
    EXPECT_FALSE(live()) << "4 s after the wake: still waiting";

    // This makes 6 s since the wake was noticed, the first period past the 5 s delay; the one
    // before it came at 4 s.
    clocks_.awake(seconds(2));
    watchdog_period(*engine_, state);
    EXPECT_TRUE(live()) << status(*engine_);
    EXPECT_FALSE(engine_->resume_pending);
    EXPECT_NE(live_ring(), first_ring);
}

// Here the suspend comes as an event and no wake follows. Both clocks move together, so the clock
// jump cannot reveal the wake either and only the time spent awake is left to count.
TEST_F(SuspendHandler, ALostResumeRestartsAfterAMinuteAwake) {
    WatchdogState state;
    ASSERT_GT(start(), 0);
    on_power_event(*engine_, PowerEvent::Suspend);
    // The 60 s are counted from this period, so leaving it out would move all the later limits.
    watchdog_period(*engine_, state);  // sees the pending resume
    clocks_.awake(seconds(58));
    watchdog_period(*engine_, state);
    EXPECT_FALSE(engine_->resume_at.get().has_value());
    clocks_.awake(seconds(2));
    watchdog_period(*engine_, state);
    // The lost wake is only noted here, as if it had just happened. The usual 5 s delay still
    // follows, which is why nothing is live yet.
    EXPECT_TRUE(engine_->resume_at.get().has_value()) << "60 s awake";
    EXPECT_FALSE(live());
    clocks_.awake(seconds(5));
    watchdog_period(*engine_, state);
    EXPECT_TRUE(live()) << status(*engine_);
}

}  // namespace
}  // namespace kestrava
