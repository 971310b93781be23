/*
 * Shows a toast over a window that openbox itself has made full-screen and active, then clicks the
 * middle of the toast and checks that the window gets the press and the toast stays. The steps
 * depend on each other: openbox must run before the window is mapped, and the window must be
 * active before show_toast is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "notify/notify.h"
#include "x_server.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// Under a real window manager, a real full-screen window keeps its clicks.
TEST(ToastOpenboxTest, FullScreenClientGetsTheClickThroughTheToast) {
    XServer server;
    Probe probe;
    Child openbox = spawn({"openbox", "--sm-disable"});
    ASSERT_TRUE(wait_until([&] { return probe.window_manager_running(); }, 10s));
    probe.set_resources("Xft.dpi:\t96\n");

    // The size is only what is asked for at first; the last argument requests the full-screen
    // state and leaves the window to openbox to manage.
    xcb_window_t game = probe.make_window(0, 0, 640, 480, 0x204060, true);
    // Openbox may leave a new window unfocused here; activate it as a user would.
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "windowactivate", std::to_string(game)});
    ASSERT_TRUE(wait_until([&] { return probe.active_window() == game; }, 5s))
        << "openbox did not activate the window; active is " << probe.active_window().value_or(0);
    std::this_thread::sleep_for(300ms);  // let the full-screen state settle
    // Empties the queue, so a press found later comes from the click below.
    probe.take_presses();

    show_toast(ToastKind::Success, "Поверх игры");
    std::optional<ToastInfo> toast;
    ASSERT_TRUE(wait_until(
        [&] {
            auto toasts = probe.toasts();
            if (toasts.size() != 1 || !toasts[0].viewable) return false;
            toast = toasts[0];
            return true;
        },
        5s));
    EXPECT_EQ(toast->input_rects, 0);
    // At 96 dpi the scale is 1, so x is 1556.
    EXPECT_EQ(toast->x, 1920 - 360 - 4);
    int cx = toast->x + toast->width / 2;
    int cy = toast->y + 72;
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}),
              0);
    EXPECT_TRUE(wait_until(
        [&] {
            auto presses = probe.take_presses();
            return std::find(presses.begin(), presses.end(), game) != presses.end();
        },
        2s));
    // Leaves time for a wrongly taken click to dismiss the toast before it is counted.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe.toasts().size(), 1u);
}

}  // namespace
}  // namespace kestrava::test
