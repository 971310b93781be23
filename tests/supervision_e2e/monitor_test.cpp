// Scenario of a monitor capture whose monitor is removed while the screen keeps its
// size: the capture moves to the fallback monitor, and back once the monitor returns.
#include "scenario.h"

namespace kestrava::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Gives xrandr's exit code; 0 is success.
int xrandr(const std::vector<std::string>& args) { return run_program("/usr/bin/xrandr", args); }

class MonitorScenario : public Scenario {};

TEST_F(MonitorScenario, RemovedThenBack) {
    // The two monitors set up below split the 2560 pixels in half, and index 1 is expected to be
    // the right one, starting at x = 1280.
    ASSERT_TRUE(
        start({.screen = "2560x720x24", .sound = false}, [](Settings& s) { s.monitor = 1; }));
    // The geometry is width/mm x height/mm + x + y. LEFT takes over the real output and RIGHT has
    // none, so deleting RIGHT later leaves the screen size alone.
    ASSERT_EQ(xrandr({"--setmonitor", "LEFT", "1280/338x720/190+0+0", "screen"}), 0);
    ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", "none"}), 0);
    const std::optional<LiveCapture> right = start_capture();
    ASSERT_TRUE(right) << status(*engine_);
    // Without this starting point, the later offset of 0 would not prove a move.
    ASSERT_EQ(arg_after(right->pid, "-grab_x"), "1280");

    ASSERT_EQ(xrandr({"--delmonitor", "RIGHT"}), 0);
    const std::optional<LiveCapture> fallback = wait_new_capture(right->ring, milliseconds(2500));
    ASSERT_TRUE(fallback) << "no capture on the fallback: " << status(*engine_);
    EXPECT_EQ(arg_after(fallback->pid, "-grab_x"), "0");
    EXPECT_TRUE(engine_->capture.lock()->value().monitor_fallback);
    EXPECT_FALSE(process_running(right->pid));
    expect_clean_processes();

    ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "1280/338x720/190+1280+0", "none"}), 0);
    // Compared with the fallback's ring, so the capture already running cannot pass for the new
    // one.
    const std::optional<LiveCapture> back = wait_new_capture(fallback->ring, seconds(3));
    ASSERT_TRUE(back) << "no capture on the returned monitor: " << status(*engine_);
    EXPECT_EQ(arg_after(back->pid, "-grab_x"), "1280");
    expect_clean_processes();
}

}  // namespace
}  // namespace kestrava::test
