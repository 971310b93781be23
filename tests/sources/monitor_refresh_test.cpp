// The engine's monitor list as the picker reads it, on a private Xvfb split into two
// RandR monitors: the sidebar's refresh sees both, and a monitor removed while the
// picker is open leaves the list at the next enumeration, at most one per 3 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_queries.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

TEST(MonitorRefresh, RemovedMonitorLeavesAfterTheThreeSecondRule) {
    test::PrivateDisplay display("1280x720x24");
    ASSERT_FALSE(display.name().empty());
    test::DisplayOverride use(display.name());
    ASSERT_EQ(test::run_program("/usr/bin/xrandr",
                                {"--setmonitor", "LEFT", "640/169x720/190+0+0", "none"}),
              0);
    ASSERT_EQ(test::run_program("/usr/bin/xrandr",
                                {"--setmonitor", "RIGHT", "640/169x720/190+640+0", "none"}),
              0);
    test::ScratchDir scratch;
    EngineOptions options;
    options.config_path = scratch / "config.json";
    options.exe_dir = scratch / "none";
    const std::shared_ptr<Engine> engine = new_engine(std::move(options));

    // The screen's own monitor may be listed beside the two.
    const std::size_t count = refresh_monitors(*engine);
    ASSERT_GE(count, 2u);
    const std::vector<Monitor> listed = monitors_refreshed(*engine);
    ASSERT_EQ(listed.size(), count);
    EXPECT_TRUE(std::ranges::any_of(listed, [](const Monitor& m) { return m.x == 640; }));

    ASSERT_EQ(test::run_program("/usr/bin/xrandr", {"--delmonitor", "RIGHT"}), 0);
    // Enumerated less than 3 s ago: the list stays.
    EXPECT_EQ(monitors_refreshed(*engine).size(), count);
    std::this_thread::sleep_for(3100ms);
    const std::vector<Monitor> after = monitors_refreshed(*engine);
    EXPECT_EQ(after.size(), count - 1);
    EXPECT_FALSE(std::ranges::any_of(after, [](const Monitor& m) { return m.x == 640; }));
}

}  // namespace
}  // namespace kestrava
