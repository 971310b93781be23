// The active window's process and full-screen state under a private display's openbox,
// and without a window manager.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "capture_engine_support.h"
#include "platform/desktop_windows.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using std::chrono::seconds;
using test::wait_until;

class ActiveWindowTest : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(desktop_.ready()); }

    // Activates `id` and reads the active window once it is that one. The manager can
    // give the focus to a window it maps a moment later, so the request is repeated.
    std::optional<ActiveWindow> activate(std::uint32_t id) {
        std::optional<ActiveWindow> active;
        const bool done = wait_until(
            [&] {
                x_.activate(id);
                active = read_active_window();
                return active && active->id == id;
            },
            seconds(5));
        return done ? active : std::nullopt;
    }

    test::PrivateDesktop desktop_;  // before the connection, which opens on its display
    test::TestConnection x_;
};

TEST_F(ActiveWindowTest, FullScreenOnlyForTheActiveFullScreenWindow) {
    test::TestWindows full({"--title", "Full", "--state", "fullscreen"});
    test::TestWindows windowed({"--title", "Windowed"});

    std::optional<ActiveWindow> active = activate(full.id());
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->full_screen);
    EXPECT_EQ(active->pid, full.pid());

    active = activate(windowed.id());
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->full_screen) << "the full-screen window is not the active one";
    EXPECT_EQ(active->pid, windowed.pid());
}

TEST(ActiveWindowWithoutManager, NothingActiveAndTheListingWorks) {
    test::PrivateDisplay display;
    ASSERT_FALSE(display.name().empty());
    test::DisplayOverride use(display.name());
    test::TestWindows window({"--title", "Alone", "--state", "fullscreen"});
    EXPECT_EQ(read_active_window(), std::nullopt);
    const std::optional<std::vector<DesktopWindow>> windows = try_list_desktop_windows();
    ASSERT_TRUE(windows) << "an empty desktop without a window manager is not a failure";
}

TEST(WindowListingWithoutX, FailsInsteadOfBeingEmpty) {
    test::DisplayOverride none(std::nullopt);
    EXPECT_EQ(try_list_desktop_windows(), std::nullopt);
    EXPECT_EQ(read_active_window(), std::nullopt);
}

}  // namespace
}  // namespace kestrava
