// The health check following the monitor of a monitor capture on a private Xvfb whose
// RandR monitors the test sets with xrandr (the screen keeps its size): a removed
// monitor ends the capture with its reason and the retry falls back to the first
// monitor; a changed rectangle ends it too; the monitor's return restarts on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_engine_support.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "engine/health_check.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Returns the exit status, so callers compare it with 0 to make sure a monitor change took effect
// before they rely on it.
int xrandr(const std::vector<std::string>& args) {
    return test::run_program("/usr/bin/xrandr", args);
}

// Runs each test on its own Xvfb, because adding and deleting monitors on a shared display would
// disturb other tests. Members are destroyed in reverse order: the engine goes first, then the
// scratch folder, then the display override, and the display itself last.
class MonitorCheck : public ::testing::Test {
   protected:
    void SetUp() override {
        if (display_.name().empty()) GTEST_SKIP() << "Xvfb did not start";
        use_.emplace(display_.name());
        // The two monitors split the 2560 pixel screen into equal halves, at x 0 and x 1280. The
        // geometry is width/mm x height/mm + x + y. LEFT takes the output named screen; RIGHT is
        // given none, since an output belongs to one monitor at a time.
        ASSERT_EQ(xrandr({"--setmonitor", "LEFT", "1280/338x720/190+0+0", "screen"}), 0);
        ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", "none"}), 0);
        out_dir_ = scratch_ / "media";
        Settings s = test::video_only_settings(out_dir_);
        s.fps = 10;
        s.quality = 35;
        s.sounds = false;
        s.toasts = false;
        // The index counts from zero, so 1 selects RIGHT; the tests confirm it by expecting a grab
        // offset of 1280.
        s.monitor = 1;
        engine_ = test::make_engine(scratch_ / "config.json", test::real_ffmpeg(), s);
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed assertion in SetUp, when there is no engine
        // yet.
        if (!engine_) return;
        stop_capture(*engine_);
        discard_stopped_buffer(*engine_);
        EXPECT_TRUE(
            test::wait_until([&] { return test::processes_naming(out_dir_.string()).empty(); },
                             std::chrono::seconds(5)));
    }

    // A copy of what the tests compare, so no capture lock is held while they run the next health
    // check.
    struct Live {
        pid_t pid = -1;
        fs::path ring;
        bool fallback = false;
        std::optional<std::string> grab_x;
    };
    // Takes the capture lock for the length of the call. The result is empty when no capture is
    // live.
    std::optional<Live> live() {
        auto capture = engine_->capture.lock();
        if (!*capture) return std::nullopt;
        Live l{(*capture)->child->pid(), (*capture)->ring, (*capture)->monitor_fallback, {}};
        const std::vector<std::string> args = test::process_args(l.pid);
        const auto at = std::find(args.begin(), args.end(), "-grab_x");
        // The offset is read from the real FFmpeg command line: the argument after -grab_x. It
        // stays empty when the option is absent or is the last argument.
        if (at != args.end() && at + 1 != args.end()) l.grab_x = *(at + 1);
        return l;
    }

    test::PrivateDisplay display_{"2560x720x24"};
    std::optional<test::DisplayOverride> use_;
    test::ScratchDir scratch_;
    test::NotifyCapture notifications_;
    fs::path out_dir_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(MonitorCheck, RemovedMonitorEndsTheCaptureAndTheRetryFallsBack) {
    restart_capture(*engine_, false);
    const std::optional<Live> right = live();
    ASSERT_TRUE(right) << status(*engine_);
    ASSERT_EQ(right->grab_x, "1280");
    EXPECT_FALSE(right->fallback);

    health_check(*engine_);
    ASSERT_TRUE(live());
    // An unchanged ring folder shows that the same capture is still running, as a restart would
    // have made a new one.
    EXPECT_EQ(live()->ring, right->ring) << "nothing changed, nothing restarts";

    ASSERT_EQ(xrandr({"--delmonitor", "RIGHT"}), 0);
    health_check(*engine_);
    // A single health check both ends the old capture and starts the fallback, so the old process
    // must be gone already when it returns.
    EXPECT_FALSE(test::process_running(right->pid));
    EXPECT_GE(engine_->failure_count.load(), 1u);
    const std::optional<Live> fallback = live();
    ASSERT_TRUE(fallback) << status(*engine_);
    EXPECT_NE(fallback->ring, right->ring);
    // LEFT begins at x 0, so this offset shows that the first monitor is grabbed.
    EXPECT_EQ(fallback->grab_x, "0");
    EXPECT_TRUE(fallback->fallback);

    health_check(*engine_);
    ASSERT_TRUE(live());
    EXPECT_EQ(live()->ring, fallback->ring) << "the fallback is kept while the monitor is away";

    // The same name and rectangle as in SetUp, so the configured monitor is available again and
    // the fallback has to give way to it.
    ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", "none"}), 0);
    health_check(*engine_);
    const std::optional<Live> back = live();
    ASSERT_TRUE(back) << status(*engine_);
    EXPECT_NE(back->ring, fallback->ring);
    EXPECT_EQ(back->grab_x, "1280");
    EXPECT_FALSE(back->fallback);
}

TEST_F(MonitorCheck, StatusNamesTheReason) {
    struct Case {
        // All commands of a case run before one health check, which therefore sees only the end
        // state. In the second case RIGHT exists again but is 640 wide instead of 1280, so it
        // counts as changed and not as removed.
        std::vector<std::vector<std::string>> change;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{{"--delmonitor", "RIGHT"}}, "монитор RIGHT отключён"},
        {{{"--delmonitor", "RIGHT"}, {"--setmonitor", "RIGHT", "640/169x720/190+1280+0", "none"}},
         "монитор RIGHT изменён"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        (void)xrandr({"--delmonitor", "RIGHT"});
        // Puts RIGHT back to its full size whatever the previous case left. The result of the
        // delete before it is ignored because RIGHT may already be gone.
        ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", "none"}), 0);
        // Drops the three instants the previous case stored, so each case begins with an empty
        // restart budget.
        engine_->restart_times.set({});
        restart_capture(*engine_, false);
        const std::optional<Live> before = live();
        ASSERT_TRUE(before) << status(*engine_);
        ASSERT_EQ(before->grab_x, "1280");
        // The retry of a failed capture is refused, so the status stays to be read: the
        // refusal with the reason the capture ended.
        const MonoTime now = engine_->clocks.monotonic();
        // Three starts at the current instant fill the budget. This has to come after the capture
        // has started and before the health check that ends it.
        engine_->restart_times.set({now, now, now});

        for (const std::vector<std::string>& command : c.change) ASSERT_EQ(xrandr(command), 0);
        health_check(*engine_);
        EXPECT_FALSE(live());
        EXPECT_TRUE(engine_->capture_failed);
        const std::string text = status(*engine_);
        // The time of the next try depends on the wall clock, so only the text before and after it
        // is compared.
        EXPECT_TRUE(text.starts_with("Запись остановлена: три сбоя за пять минут, следующая "
                                     "попытка в ") &&
                    text.ends_with(". Последняя ошибка: " + c.reason))
            << text;
    }
}

}  // namespace
}  // namespace kestrava
