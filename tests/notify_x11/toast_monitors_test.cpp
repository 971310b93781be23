#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "notify/notify.h"
#include "platform/desktop_snapshot.h"
#include "x_server.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// Two monitors side by side on one 3840 × 1080 screen; the panel's work area spans
// both. A 360-px card at s = 1 sits 4 px in from the top right of its work area.
constexpr int kLeftX = 1920 - 360 - 4;
constexpr int kRightX = 3840 - 360 - 4;

struct MonitorCase {
    const char* name;
    std::optional<ScreenRect> active;  // the active window, or none
    bool right_primary;
    int expect_x;
};

void PrintTo(const MonitorCase& c, std::ostream* out) { *out << c.name; }

std::string case_name(const testing::TestParamInfo<MonitorCase>& param) { return param.param.name; }

class ToastMonitorsTest : public testing::TestWithParam<MonitorCase> {};

TEST_P(ToastMonitorsTest, ToastGoesToTheTopRightOfTheUsersMonitor) {
    const MonitorCase& c = GetParam();
    XServer server("3840x1080");
    Probe probe;
    ASSERT_TRUE(probe.set_monitors(
        {{0, 0, 1920, 1080, false, true}, {1920, 0, 1920, 1080, c.right_primary, false}}));
    // The automatic monitor of the output is gone: exactly these two (the server
    // lists a primary one first).
    std::vector<TestMonitor> monitors = probe.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    std::sort(monitors.begin(), monitors.end(),
              [](const TestMonitor& a, const TestMonitor& b) { return a.x < b.x; });
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].width, 1920);
    EXPECT_TRUE(monitors[0].on_output);
    EXPECT_FALSE(monitors[0].primary);
    EXPECT_EQ(monitors[1].x, 1920);
    EXPECT_EQ(monitors[1].width, 1920);
    EXPECT_EQ(monitors[1].primary, c.right_primary);

    probe.set_cardinals(probe.root(), "_NET_CURRENT_DESKTOP", {0});
    probe.set_cardinals(probe.root(), "_NET_WORKAREA", {0, 32, 3840, 1048});
    probe.set_resources("Xft.dpi:\t96\n");
    probe.make_window(0, 0, 3840, 1080, 0x303030);  // the desktop under everything
    if (c.active) {
        xcb_window_t window = probe.make_window(c.active->x, c.active->y, c.active->width,
                                                c.active->height, 0x204060);
        probe.set_active(window);
    }

    show_toast(ToastKind::Success, "Готово");
    std::optional<ToastInfo> toast;
    ASSERT_TRUE(wait_until(
        [&] {
            auto toasts = probe.toasts();
            if (toasts.size() != 1 || !toasts[0].viewable) return false;
            toast = toasts[0];
            return true;
        },
        5s));
    EXPECT_EQ(toast->x, c.expect_x);
    EXPECT_EQ(toast->y, 36);
    EXPECT_EQ(toast->width, 360);
    EXPECT_EQ(toast->height, 144);
    EXPECT_EQ(toast->input_rects, 1);  // a window smaller than its monitor: clickable
    // The card is on the screen there: a pixel of its fill, not the desktop.
    EXPECT_NE(probe.root_pixel(c.expect_x + 180, 36 + 72), 0x303030u);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, ToastMonitorsTest,
    testing::Values(
        MonitorCase{"active_on_right", ScreenRect{2100, 100, 800, 600}, false, kRightX},
        MonitorCase{"active_on_left", ScreenRect{100, 100, 800, 600}, true, kLeftX},
        // Straddling the edge: the monitor with the larger part of the window.
        MonitorCase{"straddling_mostly_right", ScreenRect{1500, 100, 1000, 600}, false, kRightX},
        MonitorCase{"straddling_mostly_left", ScreenRect{1200, 100, 1000, 600}, true, kLeftX},
        MonitorCase{"none_active_right_primary", std::nullopt, true, kRightX},
        MonitorCase{"none_active_no_primary", std::nullopt, false, kLeftX}),
    case_name);

}  // namespace
}  // namespace kestrava::test
