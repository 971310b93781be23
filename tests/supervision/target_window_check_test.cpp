// The health check following the target application's window with the real FFmpeg on
// the test display: a closed window ends the capture on the second check and leaves
// its ring saveable while the engine waits; the window's return starts a capture of
// the new window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "capture_engine_support.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "engine/health_check.h"
#include "main/engine_state.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::wait_until;

class TargetWindowCheck : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
        out_dir_ = scratch_ / "media";
        Settings s = test::video_only_settings(out_dir_);
        s.fps = 10;
        s.quality = 35;
        s.sounds = false;
        s.toasts = false;
        // A copy of the fixture under a name of this test's own: other tests open the
        // fixture's windows on the same display at the same time.
        game_program_ = scratch_ / "Lone_Target";
        fs::copy_file(test::fixture_program("test_window"), game_program_);
        s.window_exe = "LONE_TARGET";  // the copy's file name in another case
        engine_ = test::make_engine(scratch_ / "config.json", test::real_ffmpeg(), s);
    }
    void TearDown() override {
        if (!engine_) return;
        stop_capture(*engine_);
        discard_stopped_buffer(*engine_);
        EXPECT_TRUE(wait_until([&] { return test::processes_naming(out_dir_.string()).empty(); },
                               seconds(5)));
    }

    std::optional<pid_t> live_pid() {
        auto capture = engine_->capture.lock();
        if (!*capture) return std::nullopt;
        return (*capture)->child->pid();
    }
    std::string state() {
        return std::string(engine_state_text(
            engine_state(live_pid().has_value(), false, !engine_->waiting_for.get().empty())));
    }

    test::ScratchDir scratch_;
    test::NotifyCapture notifications_;
    fs::path out_dir_;
    fs::path game_program_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(TargetWindowCheck, ClosedThenBack) {
    std::optional<test::TestWindows> game(
        std::in_place, std::vector<std::string>{"--title", "Game"}, game_program_);
    restart_capture(*engine_, false);
    ASSERT_TRUE(live_pid()) << status(*engine_);
    fs::path ring;
    {
        auto capture = engine_->capture.lock();
        ring = (*capture)->ring;
    }
    health_check(*engine_);
    EXPECT_EQ(engine_->target_missing, 0u);

    game->close();
    game.reset();
    health_check(*engine_);
    EXPECT_TRUE(live_pid()) << "the first miss only counts";
    EXPECT_EQ(engine_->target_missing, 1u);
    health_check(*engine_);
    EXPECT_FALSE(live_pid());
    EXPECT_EQ(engine_->waiting_for.get(), "LONE_TARGET");
    EXPECT_EQ(state(), "Ждёт игру");
    {
        auto stopped = engine_->stopped_buffer.lock();
        ASSERT_TRUE(stopped->has_value());
        EXPECT_EQ((*stopped)->ring, ring);
    }
    EXPECT_TRUE(fs::exists(ring));
    for (int i = 0; i < 3; ++i) health_check(*engine_);
    EXPECT_FALSE(live_pid()) << "nothing starts without the window";
    EXPECT_TRUE(engine_->stopped_buffer.lock()->has_value());

    test::TestWindows back(std::vector<std::string>{"--title", "Game again"}, game_program_);
    // The window manager may list the new window a moment after it is mapped; the
    // watchdog would simply check again 2 s later.
    std::optional<pid_t> pid;
    for (int i = 0; i < 50 && !pid; ++i) {
        health_check(*engine_);
        pid = live_pid();
        if (!pid) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(pid) << status(*engine_);
    const std::vector<std::string> args = test::process_args(*pid);
    const auto at = std::find(args.begin(), args.end(), "-window_id");
    ASSERT_NE(at, args.end());
    ASSERT_NE(at + 1, args.end());
    EXPECT_EQ(*(at + 1), std::to_string(back.id()));
    EXPECT_EQ(state(), "Работает");
    EXPECT_TRUE(wait_until([&] { return !fs::exists(ring); }, seconds(5)))
        << "the old ring goes once a new capture runs";
}

}  // namespace
}  // namespace kestrava
